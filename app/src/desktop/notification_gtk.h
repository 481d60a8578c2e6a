// Desktop notifications through libnotify (org.freedesktop.Notifications on the session
// bus). Main thread only: showing one is a synchronous D-Bus call, so the event sink posts
// it here and never shows one on the analysis thread.
#pragma once

#include <string>

namespace zuvo::app {

// Registers the application with libnotify under the name "Zuvo". False when it could not.
bool init_desktop_notifications();

// Shows one notification with that title and body, the application's icon and the
// "desktop-entry" hint naming com.dorarizavudozo.zuvo. False when none was shown (no
// notification service on the bus, or not initialised); the caller ignores that.
bool show_desktop_notification(const std::string& title, const std::string& body);

}  // namespace zuvo::app
