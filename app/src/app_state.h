// The shell's application state: everything long-lived that commands, the event sink, the
// tray, the windows and the background threads share.
//
// Made once by setup on the main thread and registered with the shell (Shell::register_state);
// never replaced or removed afterwards. Everyone else looks it up through Shell::state(),
// which is empty until setup has registered it.
//
// Each mutex guards the field written right below it; take one at a time and hold it briefly.
// The one nesting allowed: starting a run holds `runner_slot_lock` and takes
// `update_slot_lock`, `settings_lock` and `language_lock` inside it, one at a time. No lock is
// held while emitting events, while waiting for the main thread or while saving settings.
// The atomics need no ordering with other data.
#pragma once

#include <atomic>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lifecycle/launch_options.h"
#include "zuvo/core/language.h"
#include "zuvo/core/requirements.h"
#include "zuvo/runtime/camera_source.h"
#include "zuvo/runtime/engine_cache.h"
#include "zuvo/runtime/frame_clock.h"
#include "zuvo/runtime/runner.h"
#include "zuvo/runtime/runtime_shared.h"
#include "zuvo/runtime/settings.h"

namespace zuvo::app {

class TrayFace;  // the live tray face's handle (tray_face.h); dropping it stops its thread

struct AppState {
  AppState() = default;
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  std::string version;                                  // "1.0.0", from the built-in configuration
  std::filesystem::path data_dir;                       // settings.json, baselines.json, days/
  std::filesystem::path models_dir;                     // the three face model files
  std::optional<std::filesystem::path> fake_frames_dir;  // ZUVO_FAKE_FRAMES: recorded frames, not a camera
  LaunchOptions launch;                                  // the environment as read at start-up
  // The clocks of the session, read by runs and commands alike: the process clocks, or frame
  // time (`frame_clock`, moved on by every recorded frame) when a test asks for it.
  runtime::RunClock clock;
  std::shared_ptr<runtime::FrameClock> frame_clock;

  std::shared_ptr<runtime::RuntimeShared> runtime;     // shared with the analysis thread
  std::shared_ptr<runtime::EngineCache> engine_cache;  // face models, loaded by the first run

  std::shared_ptr<TrayFace> tray_face;  // none until the tray face is spawned

  // The camera list of snapshots. It opens every capture device, which can take long with a
  // USB camera, so it is called on command workers only, never on the main thread.
  std::function<std::expected<std::vector<runtime::CameraInfo>, std::string>()> list_cameras = runtime::list_cameras;

  std::mutex settings_lock;
  runtime::AppSettings settings;  // the settings in force (normalised)

  std::mutex runner_slot_lock;
  std::optional<runtime::RunnerHandle> runner_slot;  // the current or last run

  std::mutex update_slot_lock;
  std::optional<core::Requirements> update_slot;  // set once an update is required; never cleared

  // Ends the requirements check's pause early (the test control's "check_requirements").
  std::mutex recheck_lock;
  bool recheck = false;
  std::condition_variable recheck_wanted;

  std::mutex language_lock;
  core::Language language = core::Language::ja;  // the language of every shown text

  std::atomic<bool> shutting_down{false};   // exit has begun: the event sink drops everything
  std::atomic<bool> main_visible{false};    // the main window is shown
  std::atomic<bool> exercise_in_app{false};  // the running routine was started from the main window
};

// Short readers that take the field's lock alone and release it before returning.
core::Language current_language(AppState& state);
runtime::AppSettings current_settings(AppState& state);
bool update_required(AppState& state);

}  // namespace zuvo::app
