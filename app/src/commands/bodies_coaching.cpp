/*
 * Binds the coaching command names to bodies that act on the shared session under its lock. Each
 * body copies what it needs out of the session inside a short lock scope. Translation, file writes
 * and event emission happen after the lock is released. Bodies that start calibration or a routine
 * post the coach panel's close to the main thread, so the reply goes out first.
 */
#include "commands/bodies_coaching.h"

#include <mutex>
#include <nlohmann/json.hpp>

#include "app_state.h"
#include "commands/day_export.h"
#include "commands/session_views.h"
#include "shell.h"
#include "zuvo/core/day_views.h"
#include "zuvo/core/session.h"
#include "zuvo/core/translation.h"
#include "zuvo/runtime/json_forms.h"

namespace zuvo::app {

namespace {

// Both helpers assume state.runtime is set; every coaching entry in the command table requires the
// state, so a call never reaches a body before setup.
core::Session& session_of(AppState& state) { return state.runtime->session; }
std::mutex& session_lock_of(AppState& state) { return state.runtime->session_lock; }

// After the reply: the coach page may be the caller, so its window must outlive the call.
void close_coach_panel_later(Shell& shell) {
  Shell* target = &shell;
  shell.post_to_main([target] { target->close_coach_panel(); });
}

CommandReply exercise_reply(AppState& state, const std::optional<core::ExerciseState>& exercise) {
  // An empty optional answers JSON null rather than an empty object.
  if (!exercise) return CommandReply::null();
  return CommandReply::value(to_localized_value(state, runtime::to_value(*exercise)));
}

CommandReply calibrate(CommandCall& call) {
  AppState& state = *call.state;
  // When no run is active, the session is left untouched, the page gets false and the panel stays
  // open.
  if (!state.runtime->running.load()) return CommandReply::boolean(false);
  bool calibrating = false;
  {
    std::lock_guard lock(session_lock_of(state));
    // Calibration is stamped with the clock's now_ms, while snoozing below uses wall_ms.
    calibrating = core::start_calibration(session_of(state), state.clock.now_ms());
  }
  // The panel closes only when calibration actually started.
  if (calibrating) close_coach_panel_later(call.shell);
  return CommandReply::boolean(calibrating);
}

CommandReply calibrate_cancel(CommandCall& call) {
  AppState& state = *call.state;
  std::lock_guard lock(session_lock_of(state));
  core::cancel_calibration(session_of(state));
  return CommandReply::null();
}

CommandReply exercise_start(CommandCall& call) {
  AppState& state = *call.state;
  if (!state.runtime->running.load()) return CommandReply::null();
  core::ExerciseState exercise;
  {
    std::lock_guard lock(session_lock_of(state));
    // The routine id was already decoded and checked by decode_command from the "routine" arg, so
    // an unknown name never reaches here.
    exercise = core::start_routine(session_of(state), call.args.routine("routine"));
  }
  // Set after the lock is released; it marks the routine as started from the main window, the
  // opposite of invite_accept, which clears it.
  state.exercise_in_app = true;
  close_coach_panel_later(call.shell);
  return exercise_reply(state, exercise);
}

CommandReply exercise_cancel(CommandCall& call) {
  AppState& state = *call.state;
  std::lock_guard lock(session_lock_of(state));
  core::cancel_routine(session_of(state));
  return CommandReply::null();
}

CommandReply invite_accept(CommandCall& call) {
  AppState& state = *call.state;
  // Cleared before accepting, so a routine that comes from the invitation never counts as started
  // in the app, whether or not accept yields one.
  state.exercise_in_app = false;
  std::optional<core::ExerciseState> exercise;
  {
    std::lock_guard lock(session_lock_of(state));
    exercise = core::accept_invitation(session_of(state));
  }
  return exercise_reply(state, exercise);
}

CommandReply invite_snooze(CommandCall& call) {
  AppState& state = *call.state;
  std::lock_guard lock(session_lock_of(state));
  core::snooze_invitation(session_of(state), state.clock.wall_ms());
  return CommandReply::null();
}

CommandReply coach_state(CommandCall& call) {
  AppState& state = *call.state;
  CoachState coach;
  {
    std::lock_guard lock(session_lock_of(state));
    coach = coach_state_of(session_of(state), state.clock.wall_ms());
  }
  return CommandReply::value(to_localized_value(state, to_value(coach)));
}

CommandReply views(CommandCall& call) {
  AppState& state = *call.state;
  // Read before taking the lock, so the clock call stays outside the session lock.
  const std::int64_t now = state.clock.wall_ms();
  Views day_views;
  {
    std::lock_guard lock(session_lock_of(state));
    day_views = views_of(session_of(state), call.args.text("range"), now);
  }
  return CommandReply::value(to_localized_value(state, to_value(day_views)));
}

CommandReply export_day(CommandCall& call) {
  AppState& state = *call.state;
  nlohmann::json value;
  {
    std::lock_guard lock(session_lock_of(state));
    // Only building the export value happens under the lock; the file write below runs after
    // release, so the analysis thread never waits on disk.
    value = core::today_export_value(session_of(state).timeline, state.clock.wall_ms());
  }
  const auto written = write_day_export(call.shell.downloads_dir(), value);
  // The write error is a translation key and is translated into the current language for the page.
  if (!written) return CommandReply::failure(core::translate_message(current_language(state), written.error()));
  return CommandReply::value(nlohmann::json(*written));
}

CommandReply clear_day(CommandCall& call) {
  AppState& state = *call.state;
  bool removed = false;
  {
    std::lock_guard lock(session_lock_of(state));
    removed = session_of(state).timeline.clear_today(state.clock.wall_ms());
  }
  // The record in memory is empty either way, so every page refreshes; a file that stayed
  // on disk would bring the day back at the next start, and the user is told so.
  call.shell.emit_event("day-cleared", "null");
  if (!removed) return CommandReply::failure(core::translate(current_language(state), kDayFileNotRemoved));
  return CommandReply::null();
}

}  // namespace

void add_coaching_commands(CommandBodies& bodies) {
  bodies.add("calibrate", calibrate);
  bodies.add("calibrate_cancel", calibrate_cancel);
  bodies.add("exercise_start", exercise_start);
  bodies.add("exercise_cancel", exercise_cancel);
  bodies.add("invite_accept", invite_accept);
  bodies.add("invite_snooze", invite_snooze);
  bodies.add("coach_state", coach_state);
  bodies.add("views", views);
  bodies.add("export_day", export_day);
  bodies.add("clear_day", clear_day);
}

}  // namespace zuvo::app
