// Start-up and exit of the application, above the desktop: the application state made at
// setup, the start-up hooks the launch options ask for, and the exit handling that stops a
// run and saves the day.
//
// setup (run_app_gtk.cpp) calls make_app_state, registers it, then start_startup_hooks;
// finish_app runs on the main thread when the event loop ends.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app_state.h"
#include "lifecycle/launch_options.h"
#include "shell.h"

namespace zuvo::app {

// The data folder: ZUVO_DATA_DIR when present, else the user's data folder joined with the
// identifier; none when neither exists.
std::optional<std::filesystem::path> choose_data_dir(const std::optional<std::string>& data_dir_override,
                                                      const std::optional<std::filesystem::path>& user_data_dir,
                                                      std::string_view identifier);

// The models folder: ZUVO_MODELS_DIR when set as text (even empty); else the resources'
// "models" folder when it holds face_detector.onnx; else the build's models folder.
std::filesystem::path resolve_models_dir(const std::optional<std::string>& models_override,
                                         const std::optional<std::filesystem::path>& resources_dir);

struct AppStateInputs {
  std::string version;
  std::filesystem::path data_dir;
  std::filesystem::path models_dir;
  // Kept in the state. Its recorded frames replace the camera; its frame time (for tests),
  // with recorded frames, runs the session on frame time (each frame moves its clocks on by
  // one frame interval), so what it decides by time comes out the same however slowly a
  // loaded machine analyses. Without recorded frames frame time does nothing.
  LaunchOptions launch;
  // Chooses the language from the loaded settings (the environment and the system decide).
  std::function<core::Language(const runtime::AppSettings&)> resolve_language;
};

// Loads settings.json and baselines.json, chooses the language, makes the session with its
// day store over days/ and the local day clock, the shared runtime block and an empty
// engine cache. Never fails: missing or damaged files give defaults (and are kept aside).
std::shared_ptr<AppState> make_app_state(const AppStateInputs& inputs);

// Starts the hooks the state's launch options ask for, each on a detached thread of its own
// (the settings window is posted to the main thread): ZUVO_OPEN_SETTINGS,
// ZUVO_PRESS_SETTINGS_KEY (waits 3 s, nothing else on this platform), ZUVO_AUTOSTART,
// ZUVO_QUIT_AFTER, and ZUVO_SWITCH_LOCALE through `switch_locale` (none: not started). Fails
// with a text when a thread cannot be made.
std::expected<void, std::string> start_startup_hooks(
    Shell& shell, const std::shared_ptr<AppState>& state,
    const std::function<void(Shell&, AppState&, const std::string& code)>& switch_locale);

// The exit handling, on the main thread: marks the app shutting down (the event sink drops
// everything from now), asks a run to stop and waits at most a second for it without
// joining, waits at most two seconds for the pages' worker commands to end, finishes the
// session so the day is saved, and logs "終了時の保存を済ませた".
void finish_app(AppState& state);

}  // namespace zuvo::app
