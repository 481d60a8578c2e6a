/*
 * Applies one settings change from start to finish, one call at a time across the process. The
 * settings are normalized, stored in memory under settings_lock and saved, and then the language
 * is resolved and stored under language_lock. After that the tray, the shared runtime's switches
 * and the coaching session are reconfigured. A camera change restarts the measuring run only while
 * one is running. Last, the translated snapshot goes out as a "settings" event, or, when the
 * language changed, the settings window is retitled and a "locale-changed" event goes out instead.
 */
#include "commands/settings_application.h"

#include <mutex>
#include <nlohmann/json.hpp>

#include "commands/measuring.h"
#include "commands/snapshot.h"
#include "desktop/window_actions.h"
#include "lifecycle/language_choice.h"
#include "tray/tray_face.h"
#include "zuvo/core/json_text.h"
#include "zuvo/core/session.h"
#include "zuvo/core/translation.h"

namespace zuvo::app {

namespace {

// One settings change at a time, in the whole process.
std::mutex& apply_lock() {
  // A function-local static, so it is built on the first call with thread-safe initialization and
  // shared by every later call.
  static std::mutex lock;
  return lock;
}

}  // namespace

nlohmann::json apply_settings(Shell& shell, AppState& state, runtime::AppSettings settings) {
  // Held until the event has been emitted, so a second call's event cannot overtake the first's.
  std::lock_guard serial(apply_lock());
  const runtime::AppSettings applied = runtime::normalize_settings(std::move(settings));

  bool camera_changed = false;
  {
    std::lock_guard lock(state.settings_lock);
    // Compared before the overwrite below, the only point where the previous camera is still at
    // hand.
    camera_changed = state.settings.cameraId != applied.cameraId;
    state.settings = applied;
  }
  // A failed save leaves a diagnostics line; the settings stay in force in memory.
  runtime::save_current_settings(state.data_dir, [&state] { return current_settings(state); });

  const core::Language language = resolve_language(applied, state.launch.locale);
  bool language_changed = false;
  {
    std::lock_guard lock(state.language_lock);
    language_changed = state.language != language;
    state.language = language;
  }

  refresh_tray_labels(shell, state);
  if (state.tray_face) state.tray_face->set_live(applied.liveIcon);
  runtime::RuntimeShared& shared = *state.runtime;
  shared.fps = applied.fps;
  shared.mesh = applied.mesh;
  shared.wave_stop = applied.waveStop;
  preview_wanted(state);
  {
    std::lock_guard lock(shared.session_lock);
    // Taken under session_lock, the lock the snapshot and the views also take before reading the
    // session.
    core::session_reconfigure(shared.session, applied.frequency, applied.goals, applied.thresholds, applied.fps);
  }
  // Both must hold; a camera change while nothing runs only updates the stored settings.
  if (camera_changed && shared.running.load()) {
    stop_measuring_body(state);
    start_measuring_body(shell, state);
  }

  // Built after every step above, so it reflects the new settings and the new language.
  nlohmann::json snapshot = to_localized_value(state, to_value(build_snapshot(state)));
  // Exactly one of the two events is sent per call.
  if (!language_changed) {
    shell.emit_event("settings", core::compact_json(snapshot));
  } else {
    shell.set_settings_window_title(core::translate(language, "設定"));
    shell.emit_event("locale-changed", core::compact_json(nlohmann::json(std::string(core::language_code(language)))));
  }
  return snapshot;
}

void add_settings_commands(CommandBodies& bodies) {
  bodies.add("set_settings", [](CommandCall& call) {
    return CommandReply::value(apply_settings(call.shell, *call.state, call.args.settings("settings")));
  });
}

}  // namespace zuvo::app
