/*
 * Shows desktop notifications through libnotify. init_desktop_notifications must succeed first,
 * since show_desktop_notification returns false while libnotify is not initialised.
 */
#include "desktop/notification_gtk.h"

#include <libnotify/notify.h>

namespace zuvo::app {

namespace {
constexpr const char* kDesktopEntry = "com.dorarizavudozo.zuvo";
}  // namespace

bool init_desktop_notifications() {
  // Being initialised already counts as success, so a second call does not initialise again.
  return notify_is_initted() || notify_init("Zuvo");
}

bool show_desktop_notification(const std::string& title, const std::string& body) {
  if (!notify_is_initted()) return false;
  NotifyNotification* notification = notify_notification_new(title.c_str(), body.c_str(), kDesktopEntry);
  if (notification == nullptr) return false;
  notify_notification_set_hint(notification, "desktop-entry", g_variant_new_string(kDesktopEntry));
  GError* error = nullptr;
  const bool shown = notify_notification_show(notification, &error) == TRUE;
  // The error's text is dropped; only whether the show call succeeded is returned, and the
  // notification's reference is released whatever the result.
  if (error != nullptr) g_error_free(error);
  g_object_unref(notification);
  return shown;
}

}  // namespace zuvo::app
