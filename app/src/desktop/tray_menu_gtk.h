// The tray icon "main" (a StatusNotifierItem through libayatana-appindicator3) and its
// GtkMenu: "open", "toggle", a separator, "settings", a separator, "quit".
//
// Made once by setup and kept for the life of the process. Every function here runs on the
// main thread only (ShellGtk posts to it). A click on an item calls on_tray_menu_event
// (tray_menu.h) on the main thread. With no tray host on the session bus the library falls
// back to an invisible icon: the app keeps running and a diagnostics line says so.
#pragma once

#include <filesystem>

#include "shell.h"

namespace zuvo::app {

struct TrayMenu;

// The indicator with the menu, labelled `labels`, every item enabled, status active, title
// "Zuvo". nullptr when the menu or the indicator cannot be made.
TrayMenu* make_tray_menu(Shell& shell, const TrayLabels& labels);

// Sets the four item texts in menu order.
void set_tray_menu_labels(TrayMenu* menu, const TrayLabels& labels);

// Enables or disables "toggle".
void set_tray_menu_toggle_enabled(TrayMenu* menu, bool enabled);

// Shows that PNG file as the icon.
void set_tray_menu_icon(TrayMenu* menu, const std::filesystem::path& png);

}  // namespace zuvo::app
