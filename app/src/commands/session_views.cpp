/*
 * Builds the read-only views that commands return from a locked coaching session: the habit
 * figures, the coach panel's state and the day views, each computed from the session's timeline at
 * the caller's wall_ms. coach_state_of and views_of both reuse habit_of, so the panel and the
 * views agree on today's count and streak for the same wall_ms.
 */
#include "commands/session_views.h"

#include "zuvo/core/diagnostics.h"
#include "zuvo/core/translation.h"

namespace zuvo::app {

core::Habit habit_of(core::Session& session, std::int64_t wall_ms) {
  return {.today = core::exercises_today(session.timeline, wall_ms),
          .streak = core::exercise_streak(session.timeline, wall_ms),
          .nextInviteSec = core::next_invite_seconds(session)};
}

CoachState coach_state_of(core::Session& session, std::int64_t wall_ms) {
  CoachState state;
  // Left unset when no invitation is pending, so the panel's invite stays empty.
  if (session.pending) state.invite = session.pending->invite;
  state.exercise = core::exercise_status(session);
  state.habit = habit_of(session, wall_ms);
  state.smileWanted = smile_wanted(session.gates.smile);
  return state;
}

bool is_day_range(std::string_view range) { return range == "day"; }

Views views_of(core::Session& session, std::string_view range, std::int64_t wall_ms) {
  Views views;
  views.status = core::session_status(session);
  views.habit = habit_of(session, wall_ms);
  views.summary = core::day_summary(session.timeline, wall_ms);
  // The diagnostic text, which carries the summary's presentSec, is only formatted when
  // diagnostics are on.
  if (core::diagnostics_enabled()) {
    core::log_diagnostic("画面から views（在席 " + core::format_unsigned(views.summary.presentSec) + " 秒）");
  }
  // Any range other than exactly "day", an empty one included, takes the recent slots.
  views.buckets = is_day_range(range) ? core::day_buckets(session.timeline, wall_ms, kDayViewBinMinutes)
                                      : core::recent_buckets(session.timeline, wall_ms, kRecentViewSlots);
  const auto nudges = core::nudge_log_today(session.timeline, wall_ms);
  views.nudgeLog = nudge_log_entries(nudges);
  return views;
}

}  // namespace zuvo::app
