/*
 * Builds the application state at start-up, starts the optional start-up hooks and performs the
 * ordered shutdown. make_app_state resolves the settings, language, session and runtime flags from
 * the data folder. start_startup_hooks runs each requested hook on its own detached thread and
 * keeps the shared state alive through captured pointers. finish_app stops event handling, the
 * tray, the run and pending page commands before the last session save.
 */
#include "lifecycle/app_lifecycle.h"

#include <cctype>
#include <chrono>
#include <thread>

#include "commands/commands.h"
#include "commands/measuring.h"
#include "desktop/window_actions.h"
#include "tray/tray_face.h"
#include "zuvo/core/day_clock.h"
#include "zuvo/core/day_store.h"
#include "zuvo/core/diagnostics.h"
#include "zuvo/core/session.h"
#include "zuvo/runtime/baselines.h"
#include "zuvo/runtime/data_folder.h"
#include "zuvo/runtime/detached_thread.h"

namespace zuvo::app {

std::optional<std::filesystem::path> choose_data_dir(const std::optional<std::string>& data_dir_override,
                                                      const std::optional<std::filesystem::path>& user_data_dir,
                                                      std::string_view identifier) {
  // An override is used as given, ahead of any user data folder; with neither, there is no data
  // folder.
  if (data_dir_override) return std::filesystem::path(*data_dir_override);
  if (!user_data_dir || user_data_dir->empty()) return std::nullopt;
  return *user_data_dir / std::string(identifier);
}

std::filesystem::path resolve_models_dir(const std::optional<std::string>& models_override,
                                         const std::optional<std::filesystem::path>& resources_dir) {
  if (models_override) return std::filesystem::path(*models_override);
  if (resources_dir) {
    std::error_code error;
    const std::filesystem::path models = *resources_dir / "models";
    // Errors while checking are swallowed by the error code, so an unreadable folder falls back
    // exactly like a missing one.
    if (std::filesystem::exists(models / "face_detector.onnx", error)) return models;
  }
  return std::filesystem::path(ZUVO_MODELS_DIR);
}

std::shared_ptr<AppState> make_app_state(const AppStateInputs& inputs) {
  auto state = std::make_shared<AppState>();
  state->version = inputs.version;
  state->data_dir = inputs.data_dir;
  state->models_dir = inputs.models_dir;
  state->launch = inputs.launch;
  state->fake_frames_dir = inputs.launch.fake_frames;
  // A frame clock is made only when both the frame-time option and a folder of fake frames are
  // given; its interval is the number of milliseconds per recorded frame.
  if (inputs.launch.frame_time && state->fake_frames_dir) {
    state->frame_clock = std::make_shared<runtime::FrameClock>(1000.0 / kRecordedFrameRate);
    state->clock = runtime::run_clock_of(state->frame_clock);
  }
  state->settings = runtime::load_settings(inputs.data_dir);
  // Without a resolver the language is English.
  state->language = inputs.resolve_language ? inputs.resolve_language(state->settings) : core::Language::en;

  const runtime::AppSettings& settings = state->settings;
  core::Session session = core::session_new(
      settings.frequency, settings.goals, settings.thresholds, settings.fps, std::nullopt,
      std::make_unique<core::FileDayStore>(runtime::days_dir(inputs.data_dir)), std::make_shared<core::LocalDayClock>());
  state->runtime = std::make_shared<runtime::RuntimeShared>(inputs.data_dir, std::move(session),
                                                            runtime::load_baselines(inputs.data_dir));
  state->runtime->fps = settings.fps;
  state->runtime->mesh = settings.mesh;
  state->runtime->wave_stop = settings.waveStop;
  // The run starts stopped and without preview; preview_wanted later sets preview from the setting
  // and the window visibility.
  state->runtime->running = false;
  state->runtime->preview = false;
  state->engine_cache = std::make_shared<runtime::EngineCache>();
  return state;
}

namespace {

// A hook's thread, named after the hook ("zuvo-autostart" for ZUVO_AUTOSTART).
std::expected<void, std::string> spawn_hook(std::string_view variable, std::function<void()> body) {
  std::string name = "zuvo-";
  // The variable must start with ZUVO_. The rest is lowercased with underscores turned into
  // hyphens, so ZUVO_QUIT_AFTER gives zuvo-quit-after.
  for (const char c : variable.substr(std::string_view("ZUVO_").size())) {
    name.push_back(c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  auto started = runtime::start_detached_thread(name, std::move(body));
  if (!started) return std::unexpected("unable to start the " + std::string(variable) + " thread: " + started.error());
  return {};
}

}  // namespace

std::expected<void, std::string> start_startup_hooks(
    Shell& shell, const std::shared_ptr<AppState>& state,
    const std::function<void(Shell&, AppState&, const std::string& code)>& switch_locale) {
  const LaunchOptions& launch = state->launch;
  if (launch.open_settings) {
    // Posted to the main thread; the captured state pointer keeps the state alive until it runs.
    shell.post_to_main([&shell, state] { open_settings_window_main(shell, *state); });
  }
  if (launch.press_settings_key) {
    // There is no settings key to press on this desktop; the hook only waits, as elsewhere.
    if (auto started = spawn_hook("ZUVO_PRESS_SETTINGS_KEY", [] { std::this_thread::sleep_for(std::chrono::seconds(3)); });
        !started) {
      // The first hook that fails to start ends the function, and hooks already started keep
      // running.
      return started;
    }
  }
  if (launch.switch_locale && switch_locale) {
    auto started = spawn_hook("ZUVO_SWITCH_LOCALE", [&shell, state, code = *launch.switch_locale, switch_locale] {
      std::this_thread::sleep_for(std::chrono::seconds(5));
      switch_locale(shell, *state, code);
    });
    if (!started) return started;
  }
  if (launch.autostart) {
    if (auto started = spawn_hook("ZUVO_AUTOSTART", [&shell, state] { start_measuring_body(shell, *state); }); !started) {
      return started;
    }
  }
  if (launch.quit_after_s) {
    auto started = spawn_hook("ZUVO_QUIT_AFTER", [&shell, seconds = *launch.quit_after_s] {
      // Slept in steps so that a huge value cannot overflow the clock's arithmetic.
      for (std::uint64_t left = seconds; left > 0;) {
        // Sleeps at most one day at a time; for example, 100000 seconds sleeps 86400, then 13600.
        const std::uint64_t step = std::min<std::uint64_t>(left, 86'400);
        std::this_thread::sleep_for(std::chrono::seconds(step));
        left -= step;
      }
      shell.request_exit(0);
    });
    if (!started) return started;
  }
  return {};
}

void finish_app(AppState& state) {
  // Set first, so the event sink drops every later event instead of waiting on the main thread.
  state.shutting_down.store(true);
  // No tray image after this, and the icon folder goes (_exit runs no destructor).
  if (state.tray_face) state.tray_face->shut_down();
  std::optional<runtime::RunnerHandle> handle;
  {
    std::lock_guard lock(state.runner_slot_lock);
    // Emptied under the lock, so later readers of the slot find no runner.
    handle = std::exchange(state.runner_slot, std::nullopt);
  }
  if (handle) {
    runtime::request_stop(*handle);
    // Polled every 20 ms for at most one second.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (state.runtime->running.load() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Never joined here: a run that has not ended within the second ends with the process.
    if (handle->thread && handle->thread->joinable()) handle->thread->detach();
  }
  // Work a page asked for just before the exit (a settings change, a snapshot) ends first,
  // so it is stored and logged before the final save, unless it takes longer than this.
  if (!wait_for_command_workers(std::chrono::seconds(2))) {
    core::log_diagnostic("exit: commands from the pages were still running after 2 s");
  }
  {
    // Saved last, after the run and the page commands have had their time, so their changes are
    // included; the result is ignored.
    std::lock_guard lock(state.runtime->session_lock);
    (void)core::session_finish(state.runtime->session);
  }
  core::log_diagnostic("終了時の保存を済ませた");
}

}  // namespace zuvo::app
