/*
 * Turns a tray item id into an action and carries out a click that arrives on the main thread.
 * Open acts at once, and settings posts its work to the main thread. Toggle and quit hand their
 * work to a detached thread, so the click returns without waiting. Each path looks up the shell's
 * state when its work runs.
 */
#include "tray/tray_menu.h"

#include <exception>
#include <string>
#include <functional>

#include "commands/measuring.h"
#include "desktop/window_actions.h"
#include "zuvo/core/diagnostics.h"
#include "zuvo/runtime/detached_thread.h"

namespace zuvo::app {

// The match is exact and case-sensitive. The empty id and any unknown id give none.
TrayMenuAction tray_menu_action(std::string_view item_id) {
  if (item_id == "open") return TrayMenuAction::open;
  if (item_id == "toggle") return TrayMenuAction::toggle;
  if (item_id == "settings") return TrayMenuAction::settings;
  if (item_id == "quit") return TrayMenuAction::quit;
  return TrayMenuAction::none;
}

std::string settings_click_log_line(std::string_view item_id) {
  return "メニューから設定を開く（" + std::string(item_id) + "）";
}

namespace {

// Runs `body` on a detached thread "zuvo-<what>"; a thread that cannot be made ignores
// the click.
void on_own_thread(const char* what, std::move_only_function<void()> body) {
  // The thread is detached, so nothing here joins it or learns when it ends.
  auto started = runtime::start_detached_thread(std::string("zuvo-") + what, std::move(body));
  if (!started) {
    core::log_diagnostic(std::string("tray ") + what + ": no thread, the click is ignored: " + started.error());
  }
}

}  // namespace

void tray_toggle_thread(Shell& shell) {
  const std::shared_ptr<AppState> state = shell.state();
  if (!state) return;
  // The running flag is read when the thread runs, not when the item was clicked, and it decides
  // whether to stop or start.
  if (state->runtime->running.load()) {
    stop_measuring_body(*state);
  } else {
    start_measuring_body(shell, *state);
  }
}

void tray_quit_thread(Shell& shell) {
  // The run ends (and saves) before the exit begins, so the pages see "stopped".
  if (const std::shared_ptr<AppState> state = shell.state()) stop_measuring_body(*state);
  shell.request_exit(0);
}

void on_tray_menu_event(Shell& shell, std::string_view item_id) {
  switch (tray_menu_action(item_id)) {
    case TrayMenuAction::open:
      // Without a state the shell still presents its main window.
      if (const std::shared_ptr<AppState> state = shell.state()) {
        show_main_window(shell, *state);
      } else {
        shell.present_main_window();
      }
      return;
    case TrayMenuAction::toggle:
      on_own_thread("toggle", [&shell] { tray_toggle_thread(shell); });
      return;
    case TrayMenuAction::settings:
      core::log_diagnostic(settings_click_log_line(item_id));
      // The state is looked up again when the posted task runs. If it is gone by then, the
      // settings window is not opened.
      shell.post_to_main([&shell] {
        if (const std::shared_ptr<AppState> state = shell.state()) open_settings_window_main(shell, *state);
      });
      return;
    case TrayMenuAction::quit:
      on_own_thread("quit", [&shell] { tray_quit_thread(shell); });
      return;
    case TrayMenuAction::none:
      return;
  }
}

}  // namespace zuvo::app
