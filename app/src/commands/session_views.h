// What the commands read of the coaching session: the habit, the coach panel's state and
// the day views. Each function is called by the holder of the session lock and may read,
// roll or save day files through the session's timeline (a new day, the streak).
#pragma once

#include <cstdint>
#include <string_view>

#include "commands/page_payloads.h"
#include "zuvo/core/session.h"

namespace zuvo::app {

// Routines done today and the streak at wall_ms, and the seconds until the next
// invitation may come.
core::Habit habit_of(core::Session& session, std::int64_t wall_ms);

// The pending invitation, the running routine, the habit and the smile that accepts.
CoachState coach_state_of(core::Session& session, std::int64_t wall_ms);

// Only exactly "day" asks for today in 5-minute bins; every other text (the pages send
// "recent") gives the 60 live ten-second slots.
bool is_day_range(std::string_view range);

// The status, habit, summary, buckets of the range and the 20 newest nudges of today.
Views views_of(core::Session& session, std::string_view range, std::int64_t wall_ms);

}  // namespace zuvo::app
