/*
 * Applies the application-level meaning of window and tray actions. Each show or hide first
 * updates the main_visible flag, then recomputes the runtime preview flag, then asks the shell to
 * act. The tray labels follow the update and run state, and the coach panel is placed from monitor
 * geometry.
 */
#include "desktop/window_actions.h"

#include "zuvo/core/translation.h"

namespace zuvo::app {

void show_main_window(Shell& shell, AppState& state) {
  // Stored before preview_wanted so that the preview decision sees the new visibility.
  state.main_visible.store(true);
  preview_wanted(state);
  shell.present_main_window();
}

void hide_main_window(Shell& shell, AppState& state) {
  state.main_visible.store(false);
  preview_wanted(state);
  shell.hide_main_window();
}

void open_settings_window_main(Shell& shell, AppState& state) {
  if (update_required(state)) {
    show_main_window(shell, state);
    return;
  }
  shell.open_settings_window(core::translate(current_language(state), "設定"));
}

void preview_wanted(AppState& state) {
  bool preview = false;
  {
    std::lock_guard lock(state.settings_lock);
    preview = state.settings.preview;
  }
  // Without a runtime nothing is stored. For example, with the preview setting on, the window
  // hidden and no force, the stored value is false.
  if (state.runtime) {
    state.runtime->preview.store(preview && (state.launch.preview_force || state.main_visible.load()));
  }
}

TrayLabels tray_labels(AppState& state) {
  const core::Language language = current_language(state);
  const char* toggle = "計測を開始";
  // The update-required text wins over the running state.
  if (update_required(state)) {
    toggle = "アップデートが必要です";
  } else if (state.runtime && state.runtime->running.load()) {
    toggle = "計測を停止";
  }
  return TrayLabels{.open = core::translate(language, "Zuvo を開く"),
                    .toggle = core::translate(language, toggle),
                    .settings = core::translate(language, "設定…"),
                    .quit = core::translate(language, "終了")};
}

void refresh_tray_labels(Shell& shell, AppState& state) { shell.set_tray_labels(tray_labels(state)); }

CoachPosition coach_position(const std::optional<MonitorArea>& under_pointer, const std::optional<MonitorArea>& primary) {
  const std::optional<MonitorArea>& monitor = under_pointer ? under_pointer : primary;
  if (!monitor) return CoachPosition{.x = kCoachInsetRight, .y = kCoachInsetTop};
  // For example, a monitor at x 1920 with width 2560 gives x = 1920 + 2560 − 320 − 16 = 4144.
  return CoachPosition{.x = monitor->x + monitor->width - kCoachWidth - kCoachInsetRight,
                       .y = monitor->y + kCoachInsetTop};
}

}  // namespace zuvo::app
