// Read views of today's record for the pages: the timeline chart in bins of minutes or
// in live ten-second slots, the day's summary, the nudge log, the routines done today
// and the streak of days with a routine, and the export value. Called under the session
// lock by the views, snapshot, coach-state and export commands, and by the session tick
// when a routine finishes. Every view but recent_buckets first moves the timeline to the
// day of `now` (Timeline::roll_day), so a view may load or save a day file.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "zuvo/core/timeline.h"

namespace zuvo::core {

// The rates of one time bin.
struct BucketRates {
  std::int64_t t = 0;
  std::int64_t stepMs = 0;
  double presentRatio = 0;             // share of the bin's seconds with a face, 0..1
  std::optional<double> smileRatio;    // of the present seconds; none without one
  std::optional<double> furrowRatio;
  std::optional<double> postureRatio;  // of the seconds with a known posture, not off
  std::optional<double> blinkPerMin;   // per minute of presence, from 5 present seconds
  friend bool operator==(const BucketRates&, const BucketRates&) = default;
};

// Today as a whole.
struct Summary {
  std::uint32_t presentSec = 0;
  std::optional<double> smileRatio;
  std::optional<double> furrowRatio;
  std::optional<double> postureRatio;
  std::optional<double> blinkPerMin;  // from 60 present seconds on
  std::uint64_t nudges = 0;
  std::uint64_t exercises = 0;
  friend bool operator==(const Summary&, const Summary&) = default;
};

// The exercise habit as the pages show it; the shell fills it from exercises_today,
// exercise_streak and the session's next_invite_seconds, all at one wall-clock time.
struct Habit {
  std::uint64_t today = 0;
  std::uint32_t streak = 0;
  std::optional<std::uint32_t> nextInviteSec;
  friend bool operator==(const Habit&, const Habit&) = default;
};

inline constexpr std::uint32_t kMaxStreakDaysBack = 365;

// Today's minute buckets in bins of bin_minutes (0 is taken as 1), from the bin that
// holds the first measured minute to the bin that holds now's minute, oldest first.
// Bin times count from today's midnight.
std::vector<BucketRates> day_buckets(Timeline& timeline, std::int64_t now, std::uint32_t bin_minutes);

// The live ten-second slots of the last `count`, oldest first, the last one holding
// now; slots without a bucket give zero counts. Does not move to a new day.
std::vector<BucketRates> recent_buckets(const Timeline& timeline, std::int64_t now, std::int64_t count);

Summary day_summary(Timeline& timeline, std::int64_t now);

std::uint64_t exercises_today(Timeline& timeline, std::int64_t now);

// Consecutive days with at least one finished routine, ending today, or yesterday when
// today has none yet. Earlier days are read from their files (at most 365 of them, so
// at most 366 in all); a missing, unreadable or damaged file ends the streak.
std::uint32_t exercise_streak(Timeline& timeline, std::int64_t now);

// Today's nudges, newest first: (t, id).
std::vector<std::pair<std::int64_t, NudgeId>> nudge_log_today(Timeline& timeline, std::int64_t now);

// Today's record in the day file's shape plus "day" (the day key), objects sorted by the
// byte order of their member names, for export_day.
nlohmann::json today_export_value(Timeline& timeline, std::int64_t now);

}  // namespace zuvo::core
