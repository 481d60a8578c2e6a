/*
 * Tests for the views built from a session: the timeline buckets for a range, the nudge log, and
 * the coach state with its invite, exercise and wanted smile.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/session_views.h"
#include "support/session_fixture.h"

namespace zuvo::app {
namespace {

using testing::kTestMorningMs;

// One second of a present face: 15 frames with a smile of 0.5.
core::Sample present_second(std::int64_t t) {
  core::Sample sample;
  sample.t = t;
  sample.frames = 15;
  sample.present = true;
  sample.smile = 0.5;
  return sample;
}

TEST(SessionViews, OnlyExactlyDayGivesFiveMinuteBins) {
  core::Session session = testing::test_session(std::make_shared<testing::DayFilesInMemory>());
  session.timeline.roll_day(kTestMorningMs);
  session.timeline.timeline_record(present_second(kTestMorningMs), 0.3, 0.3, 0.5, 0.8);
  session.timeline.timeline_record(present_second(kTestMorningMs + 7 * 60'000), 0.3, 0.3, 0.5, 0.8);
  const std::int64_t now = kTestMorningMs + 9 * 60'000;

  // Samples at 0 and 7 minutes, with now at 9 minutes, give two five-minute bins. They start at
  // the morning and at 300'000 ms after it, because 7 minutes falls in the second bin.
  const Views day = views_of(session, "day", now);
  ASSERT_EQ(day.buckets.size(), 2u);
  EXPECT_EQ(day.buckets[0].t, kTestMorningMs);
  EXPECT_EQ(day.buckets[0].stepMs, 300'000);
  EXPECT_EQ(day.buckets[1].t, kTestMorningMs + 300'000);

  // Any other range gives 60 bins of 10 seconds, even one that differs from "day" only by case or
  // a space.
  for (const char* range : {"recent", "Day", "", "day ", "week"}) {
    const Views recent = views_of(session, range, now);
    ASSERT_EQ(recent.buckets.size(), 60u) << range;
    EXPECT_EQ(recent.buckets.front().stepMs, 10'000) << range;
  }
}

TEST(SessionViews, NudgeLogHoldsTheTwentyNewestFirst) {
  core::Session session = testing::test_session(std::make_shared<testing::DayFilesInMemory>());
  session.timeline.roll_day(kTestMorningMs);
  for (int i = 0; i < 25; ++i) session.timeline.log_nudge(kTestMorningMs + i * 1000, core::NudgeId::lowBlink);
  const Views views = views_of(session, "recent", kTestMorningMs + 60'000);
  // Twenty-five nudges one second apart: the log keeps the newest twenty, from 24 s down to 5 s,
  // while the summary still counts all 25.
  ASSERT_EQ(views.nudgeLog.size(), 20u);
  EXPECT_EQ(views.nudgeLog.front().t, kTestMorningMs + 24'000);
  EXPECT_EQ(views.nudgeLog.back().t, kTestMorningMs + 5'000);
  EXPECT_EQ(views.nudgeLog.front().title, "まばたきが減っています");
  EXPECT_EQ(views.summary.nudges, 25u);
  const nlohmann::json value = to_value(views);
  for (const char* key : {"buckets", "habit", "nudgeLog", "status", "summary"}) EXPECT_TRUE(value.contains(key)) << key;
}

TEST(SessionViews, CoachStateCarriesInviteExerciseHabitAndTheAcceptingSmile) {
  core::Session session = testing::test_session(std::make_shared<testing::DayFilesInMemory>());
  // A fresh session has no invite, no exercise and no habit count for today.
  CoachState idle = coach_state_of(session, kTestMorningMs);
  EXPECT_FALSE(idle.invite);
  EXPECT_FALSE(idle.exercise);
  EXPECT_EQ(idle.habit.today, 0u);

  session.gates.smile = 0.5;
  session.pending = core::pending_invite(core::rotation_invite(core::RoutineId::neck), 0);
  const CoachState invited = coach_state_of(session, kTestMorningMs);
  ASSERT_TRUE(invited.invite);
  EXPECT_EQ(invited.invite->routine, core::RoutineId::neck);
  // smileWanted follows the 0.5 gate, because that gate is above the floor.
  EXPECT_DOUBLE_EQ(invited.smileWanted, 0.5);
  const nlohmann::json value = to_value(invited);
  EXPECT_EQ(value["invite"]["routine"], "neck");
  EXPECT_TRUE(value["exercise"].is_null());

  core::start_routine(session, core::RoutineId::eyes);
  // Starting a routine removes the invite from the view and shows the exercise in its place.
  const CoachState exercising = coach_state_of(session, kTestMorningMs);
  EXPECT_FALSE(exercising.invite);
  ASSERT_TRUE(exercising.exercise);
  EXPECT_EQ(exercising.exercise->routine, core::RoutineId::eyes);
}

}  // namespace
}  // namespace zuvo::app
