// The tray menu's items and what a click on one of them does.
//
// The menu, made once at start-up: "open", "toggle", a separator, "settings", a separator,
// "quit" (labels: tray_labels in window_actions.h). A click arrives on the main thread,
// which must never wait for the analysis thread: "open" shows the main window at once;
// "settings" is logged and the settings window opened; "toggle" and "quit" each run on a
// thread of their own, because stopping a run joins the analysis thread, which may itself be
// waiting for the main thread to relabel this menu.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell.h"

namespace zuvo::app {

// The item ids, in menu order (separators have none).
inline constexpr std::string_view kTrayItemIds[] = {"open", "toggle", "settings", "quit"};

// A click on a menu item, by the item's id.
enum class TrayMenuAction : std::uint8_t {
  none,      // an id that is no item of the menu
  open,      // show the main window, at once on the main thread
  toggle,    // start or stop measuring, on a thread of its own
  settings,  // open the settings window (posted to the main thread)
  quit,      // stop measuring, then exit with code 0, on a thread of its own
};

TrayMenuAction tray_menu_action(std::string_view item_id);

// The diagnostics line of a click on "settings": "メニューから設定を開く（settings）".
std::string settings_click_log_line(std::string_view item_id);

// A click, on the main thread; never waits for another thread. A toggle or quit thread that
// cannot be made ignores the click (with a diagnostics line).
void on_tray_menu_event(Shell& shell, std::string_view item_id);

// The bodies of those threads: the toggle stops a run that goes, else starts one; quit stops
// a run (its "stopped" reaches the pages, its day is saved) and then asks for exit code 0.
void tray_toggle_thread(Shell& shell);
void tray_quit_thread(Shell& shell);

}  // namespace zuvo::app
