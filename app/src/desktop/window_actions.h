// What showing, hiding and opening the three windows means for the application, above the
// shell's raw window operations: the main window's visibility flag and the preview decision,
// the settings window refused while an update is required, the coach panel's place, and the
// tray labels that follow the run. Callable from any thread; the window work itself is posted
// to the main thread by the shell.
#pragma once

#include <optional>
#include <vector>

#include "app_state.h"
#include "shell.h"

namespace zuvo::app {

// main_visible := true, preview decision, then show, unminimise and focus the main window.
void show_main_window(Shell& shell, AppState& state);
// main_visible := false, preview decision, then hide the main window.
void hide_main_window(Shell& shell, AppState& state);

// The settings window, titled with "設定" in the current language; while an update is
// required the main window is shown instead.
void open_settings_window_main(Shell& shell, AppState& state);

// RuntimeShared.preview := the preview setting and (ZUVO_PREVIEW_FORCE present at start-up or
// the main window shown).
void preview_wanted(AppState& state);

// The tray items in the current language; the toggle says start, stop, or that an update is
// required. Waits (bounded) for the main thread when called elsewhere.
TrayLabels tray_labels(AppState& state);
void refresh_tray_labels(Shell& shell, AppState& state);

// A monitor as GDK describes it: position and size in logical units of the whole screen
// (not the work area). Windows are placed in the same logical units, so no scale factor
// is needed.
struct MonitorArea {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

inline constexpr double kCoachWidth = 320;
inline constexpr double kCoachHeight = 420;
inline constexpr double kCoachInsetRight = 16;
inline constexpr double kCoachInsetTop = 40;

// The coach panel's top-left corner in logical units: the right edge 16 in from the right
// edge of the monitor under the pointer (else the primary monitor), the top 40 below its top;
// (16, 40) when neither is known.
struct CoachPosition {
  double x = 0;
  double y = 0;
  friend bool operator==(const CoachPosition&, const CoachPosition&) = default;
};
CoachPosition coach_position(const std::optional<MonitorArea>& under_pointer, const std::optional<MonitorArea>& primary);

}  // namespace zuvo::app
