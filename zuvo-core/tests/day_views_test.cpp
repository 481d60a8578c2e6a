#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "support/fake_day_clock.h"
#include "support/fake_day_store.h"
#include "zuvo/core/day_file.h"
#include "zuvo/core/day_views.h"

namespace zuvo::core {
namespace {

using testing::FakeDayFiles;
using testing::FakeDayStore;
using testing::fixed_clock;
using testing::utc_ms;

// Tolerance for rates: a single division or two in double precision.
constexpr double kEps = 1e-12;

const std::int64_t kMidnight = utc_ms(2026, 12, 15);  // local midnight at UTC+00:00
constexpr const char* kToday = "2026-12-15";

Bucket minute_bucket(std::uint32_t minute, std::uint32_t present, std::uint32_t smile = 0, std::uint32_t furrow = 0,
                     std::uint32_t blinks = 0, std::uint32_t posture = 0, std::uint32_t posture_off = 0) {
  return Bucket{kMidnight + minute * kMsPerMinute, kMinuteBucketMs, present, smile, furrow, 0, blinks, posture,
                posture_off};
}

class DayViewsTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeDayFiles> files_ = std::make_shared<FakeDayFiles>();
  Timeline timeline_{std::make_unique<FakeDayStore>(files_), fixed_clock(0)};

  void store_today(const DayData& day) { files_->files[kToday] = write_day_file(day); }
};

TEST_F(DayViewsTest, DayBucketsRunFromTheFirstMeasuredBinToTheCurrentOne) {
  DayData day;
  day.minutes[542] = minute_bucket(542, 60, 30, 6, 10, 10, 3);
  day.minutes[544] = minute_bucket(544, 60);
  store_today(day);
  const auto bins = day_buckets(timeline_, kMidnight + 550 * kMsPerMinute + 30'000, 5);
  ASSERT_EQ(bins.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(bins[i].t, kMidnight + (540 + 5 * static_cast<std::int64_t>(i)) * kMsPerMinute);
    EXPECT_EQ(bins[i].stepMs, 300'000);
  }
  EXPECT_NEAR(bins[0].presentRatio, 120.0 / 300.0, kEps);
  EXPECT_NEAR(bins[0].smileRatio.value(), 0.25, kEps);
  EXPECT_NEAR(bins[0].furrowRatio.value(), 0.05, kEps);
  EXPECT_NEAR(bins[0].postureRatio.value(), 0.7, kEps);
  EXPECT_NEAR(bins[0].blinkPerMin.value(), 5.0, kEps);
  // Bins without a bucket look like bins measured without a face.
  EXPECT_EQ(bins[1], (BucketRates{kMidnight + 545 * kMsPerMinute, 300'000, 0.0, {}, {}, {}, {}}));
}

TEST_F(DayViewsTest, BinRatesFollowTheirCounts) {
  struct {
    const char* name;
    Bucket bucket;
    BucketRates want;  // t and stepMs are filled below
  } cases[] = {
      {"measured without a face", minute_bucket(0, 0), {0, 0, 0.0, {}, {}, {}, {}}},
      {"full bin", minute_bucket(0, 300), {0, 0, 1.0, 0.0, 0.0, {}, 0.0}},
      {"half a bin", minute_bucket(0, 150, 15), {0, 0, 0.5, 0.1, 0.0, {}, 0.0}},
      {"four present: no blink rate", minute_bucket(0, 4, 0, 0, 3), {0, 0, 4.0 / 300, 0.0, 0.0, {}, {}}},
      {"five present with a blink", minute_bucket(0, 5, 0, 0, 1), {0, 0, 5.0 / 300, 0.0, 0.0, {}, 12.0}},
      {"posture known, none off", minute_bucket(0, 10, 0, 0, 0, 10, 0), {0, 0, 10.0 / 300, 0.0, 0.0, 1.0, 0.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Timeline timeline(std::make_unique<FakeDayStore>(files_), fixed_clock(0));
    DayData day;
    day.minutes[0] = c.bucket;
    store_today(day);
    const auto bins = day_buckets(timeline, kMidnight + 4 * kMsPerMinute, 5);
    ASSERT_EQ(bins.size(), 1u);
    BucketRates want = c.want;
    want.t = kMidnight;
    want.stepMs = 300'000;
    EXPECT_EQ(bins[0].t, want.t);
    EXPECT_EQ(bins[0].stepMs, want.stepMs);
    EXPECT_NEAR(bins[0].presentRatio, want.presentRatio, kEps);
    for (auto [got, expected] : {std::pair{bins[0].smileRatio, want.smileRatio},
                                 std::pair{bins[0].furrowRatio, want.furrowRatio},
                                 std::pair{bins[0].postureRatio, want.postureRatio},
                                 std::pair{bins[0].blinkPerMin, want.blinkPerMin}}) {
      ASSERT_EQ(got.has_value(), expected.has_value());
      if (got) {
        EXPECT_NEAR(*got, *expected, kEps);
      }
    }
  }
}

TEST_F(DayViewsTest, DayBucketsAreEmptyForAnEmptyDayOrAFirstMinuteAfterNow) {
  EXPECT_TRUE(day_buckets(timeline_, kMidnight + 600 * kMsPerMinute, 5).empty());
  DayData day;
  day.minutes[700] = minute_bucket(700, 60);
  store_today(day);
  Timeline timeline(std::make_unique<FakeDayStore>(files_), fixed_clock(0));
  EXPECT_TRUE(day_buckets(timeline, kMidnight + 600 * kMsPerMinute, 5).empty());
  EXPECT_EQ(day_buckets(timeline, kMidnight + 700 * kMsPerMinute, 0).size(), 1u) << "a bin of 0 minutes counts as 1";
}

TEST_F(DayViewsTest, RecentBucketsAlwaysGiveTheLastCountSlots) {
  const std::int64_t noon = kMidnight + 12 * 3'600'000;
  auto bins = recent_buckets(timeline_, noon + 5'000, 60);
  ASSERT_EQ(bins.size(), 60u);
  EXPECT_EQ(bins.front().t, noon - 590'000);
  EXPECT_EQ(bins.back().t, noon);
  for (const auto& b : bins) {
    EXPECT_EQ(b.stepMs, 10'000);
    EXPECT_EQ(b.presentRatio, 0.0);
    EXPECT_FALSE(b.smileRatio || b.furrowRatio || b.postureRatio || b.blinkPerMin);
  }

  Sample s;
  s.present = true;
  s.smile = 1;
  for (int i = 0; i < 10; ++i) {
    s.t = noon + i * 1000;
    timeline_.timeline_record(s, 0.3, 0.4, 0.5, 1.25);
  }
  bins = recent_buckets(timeline_, noon + 9'999, 60);
  EXPECT_EQ(bins.back().presentRatio, 1.0);
  EXPECT_EQ(bins.back().smileRatio, 1.0);
  EXPECT_EQ(bins.back().blinkPerMin, 0.0);
  EXPECT_EQ(bins[58].presentRatio, 0.0);
}

TEST_F(DayViewsTest, SummaryTotalsTheDay) {
  EXPECT_EQ(day_summary(timeline_, kMidnight + 1000), Summary{});

  DayData day;
  day.minutes[10] = minute_bucket(10, 30, 3, 6, 5, 20, 5);
  day.minutes[11] = minute_bucket(11, 29, 3, 0, 5);
  day.nudges = {NudgeLog{1, NudgeId::furrow}, NudgeLog{2, NudgeId::noSmile}};
  day.exercises = {ExerciseLog{3, 4, RoutineId::eyes}};
  store_today(day);
  Timeline loaded(std::make_unique<FakeDayStore>(files_), fixed_clock(0));
  Summary summary = day_summary(loaded, kMidnight + 20 * kMsPerMinute);
  EXPECT_EQ(summary.presentSec, 59u);
  EXPECT_NEAR(summary.smileRatio.value(), 6.0 / 59, kEps);
  EXPECT_NEAR(summary.furrowRatio.value(), 6.0 / 59, kEps);
  EXPECT_NEAR(summary.postureRatio.value(), 0.75, kEps);
  EXPECT_FALSE(summary.blinkPerMin.has_value()) << "59 present seconds give no blink rate";
  EXPECT_EQ(summary.nudges, 2u);
  EXPECT_EQ(summary.exercises, 1u);

  day.minutes[12] = minute_bucket(12, 1);
  store_today(day);
  Timeline fresh(std::make_unique<FakeDayStore>(files_), fixed_clock(0));
  summary = day_summary(fresh, kMidnight + 20 * kMsPerMinute);
  EXPECT_NEAR(summary.blinkPerMin.value(), 10.0, kEps);
}

TEST_F(DayViewsTest, NudgeLogIsNewestFirst) {
  timeline_.log_nudge(kMidnight + 600 * kMsPerMinute, NudgeId::furrow);
  timeline_.log_nudge(kMidnight + 605 * kMsPerMinute, NudgeId::tooClose);
  const auto log = nudge_log_today(timeline_, kMidnight + 606 * kMsPerMinute);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], std::pair(kMidnight + 605 * kMsPerMinute, NudgeId::tooClose));
  EXPECT_EQ(log[1], std::pair(kMidnight + 600 * kMsPerMinute, NudgeId::furrow));
}

// Streaks. Day i back from today: its key and a file with or without an exercise.
std::string key_days_back(int back) { return day_key_from_days((kMidnight / kMsPerDay) - back); }

std::string day_with_exercise() { return write_day_file(DayData{{}, {}, {ExerciseLog{1, 2, RoutineId::neck}}}); }

struct StreakCase {
  const char* name;
  bool today;                   // today has an exercise
  std::vector<std::string> earlier;  // day 1, 2, ... back: "x" exercise, "-" file without, "" no file, "?" damaged
  std::uint32_t want;
};

TEST_F(DayViewsTest, StreakCountsBackToTheFirstDayWithoutARoutine) {
  const StreakCase cases[] = {
      {"today none, two days before", false, {"x", "x", "-"}, 2},
      {"today one, yesterday missing", true, {"", "x"}, 1},
      {"today none, nothing before", false, {}, 0},
      {"a damaged day ends the streak", true, {"x", "?", "x", "x"}, 2},
      {"a day without exercises ends it", true, {"x", "-", "x"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto files = std::make_shared<FakeDayFiles>();
    if (c.today) files->files[kToday] = day_with_exercise();
    for (std::size_t i = 0; i < c.earlier.size(); ++i) {
      const std::string key = key_days_back(static_cast<int>(i) + 1);
      if (c.earlier[i] == "x") files->files[key] = day_with_exercise();
      if (c.earlier[i] == "-") files->files[key] = write_day_file(DayData{});
      if (c.earlier[i] == "?") files->files[key] = "{\"exercises\":[{\"t\":1}]}";
    }
    Timeline timeline(std::make_unique<FakeDayStore>(files), fixed_clock(0));
    EXPECT_EQ(exercise_streak(timeline, kMidnight + 3'600'000), c.want);
    EXPECT_TRUE(files->set_aside.empty()) << "earlier days are only read";
  }
}

TEST_F(DayViewsTest, StreakStopsAfter365EarlierDays) {
  for (int back = 1; back <= 400; ++back) files_->files[key_days_back(back)] = day_with_exercise();
  EXPECT_EQ(exercise_streak(timeline_, kMidnight + 1000), 365u);
  timeline_.log_exercise(kMidnight + 2000, 1000, RoutineId::face);
  EXPECT_EQ(exercise_streak(timeline_, kMidnight + 3000), 366u);
  EXPECT_EQ(exercises_today(timeline_, kMidnight + 3000), 1u);
}

TEST(DayViewsWithoutStore, StreakCountsTodayOnly) {
  Timeline timeline(nullptr, fixed_clock(0));
  EXPECT_EQ(exercise_streak(timeline, kMidnight), 0u);
  timeline.log_exercise(kMidnight, 1, RoutineId::face);
  EXPECT_EQ(exercise_streak(timeline, kMidnight), 1u);
}

TEST(DayViewsInAZone, StreakProbesWholeLocalDays) {
  // At UTC+13:45 (Chatham summer time) today's local midnight lies on the UTC day before.
  auto files = std::make_shared<FakeDayFiles>();
  const std::int64_t now = utc_ms(2026, 12, 15, 12, 0);  // 16 December 01:45 local
  files->files["2026-12-15"] = day_with_exercise();
  files->files["2026-12-14"] = day_with_exercise();
  Timeline timeline(std::make_unique<FakeDayStore>(files), fixed_clock(13 * 60 + 45));
  EXPECT_EQ(exercise_streak(timeline, now), 2u);
  EXPECT_EQ(*timeline.day_key(), "2026-12-16");
}

TEST_F(DayViewsTest, ExportValueAddsTheDayWithMembersInByteOrder) {
  timeline_.log_nudge(kMidnight + 1000, NudgeId::posture);
  const nlohmann::json value = today_export_value(timeline_, kMidnight + 2000);
  EXPECT_EQ(value.dump(), "{\"day\":\"2026-12-15\",\"exercises\":[],\"minutes\":{},\"nudges\":[{\"id\":\"posture\","
                          "\"t\":" + std::to_string(kMidnight + 1000) + "}]}");
}

}  // namespace
}  // namespace zuvo::core
