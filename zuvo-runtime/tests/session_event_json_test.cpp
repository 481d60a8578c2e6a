/*
 * Tests for session_event_to_value, which turns each core::SessionEvent variant into a JSON object
 * that carries the variant's fields plus a "type" name. The output is checked both as compact text
 * from core::compact_json and as a parsed value indexed by key. The cases cover the key set, the
 * type names, nulls for missing or non-finite values, and numbers that stay integral or floating.
 */
#include "zuvo/runtime/session_event_json.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "zuvo/core/json_text.h"

// Records are written with designated initialisers that leave the other fields at their
// defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zuvo::runtime {
namespace {

using nlohmann::json;

// Records a failure when no value comes back and returns an empty string, so the text comparison
// fails instead of dereferencing an empty result.
std::string text_of(const core::SessionEvent& event) {
  const auto value = session_event_to_value(event);
  EXPECT_TRUE(value.has_value());
  return value ? core::compact_json(*value) : std::string();
}

// Dereferences without a check, so it is only used on variants the converter accepts; items()
// walks a json object's keys in sorted byte order.
std::vector<std::string> keys_of(const core::SessionEvent& event) {
  std::vector<std::string> keys;
  const auto value = session_event_to_value(event);
  for (const auto& [key, ignored] : value->items()) keys.push_back(key);
  return keys;
}

// The keys of every variant as the pages receive them: byte order, "type" among them.
TEST(SessionEventJson, EveryVariantListsItsKeysInByteOrder) {
  using Keys = std::vector<std::string>;
  // Every variant is default-constructed, so these lists also fix which keys appear even when the
  // fields hold no data.
  const std::vector<std::pair<core::SessionEvent, Keys>> cases = {
      {core::Live{},
       {"closeness", "distance", "faceState", "pitch", "posture", "present", "raw", "rel", "roll", "scores", "tone",
        "type", "yaw"}},
      {core::SecondEvent{}, {"sample", "status", "type"}},
      {core::InviteEvent{}, {"invite", "t", "type"}},
      {core::InviteClosedEvent{}, {"reason", "type"}},
      {core::CalibrationPhaseProgress{},
       {"index", "phase", "progress", "remainingMs", "total", "totalRemainingMs", "type"}},
      {core::CalibrationDoneEvent{}, {"baseline", "type", "weak"}},
      {core::CalibrationFailedEvent{}, {"type"}},
      {core::ExerciseState{},
       {"closeness", "done", "elapsedMs", "index", "onTarget", "overall", "progress", "remainingSec", "routine",
        "routineTitle", "step", "total", "type"}},
      {core::ExerciseDoneEvent{}, {"elapsedMs", "routine", "streak", "today", "type"}},
      {core::ExerciseCancelledEvent{}, {"type"}},
  };
  for (const auto& [event, keys] : cases) {
    // Streams the variant's type name so that a failing row shows which variant it was.
    EXPECT_EQ(keys_of(event), keys) << core::session_event_type(event);
  }
}

TEST(SessionEventJson, TypeNamesTheVariant) {
  const std::vector<std::pair<core::SessionEvent, std::string>> cases = {
      {core::Live{}, "live"},
      {core::SecondEvent{}, "second"},
      {core::InviteEvent{}, "invite"},
      {core::InviteClosedEvent{}, "inviteClosed"},
      {core::CalibrationPhaseProgress{}, "calibrationProgress"},
      {core::CalibrationDoneEvent{}, "calibrationDone"},
      {core::CalibrationFailedEvent{}, "calibrationFailed"},
      {core::ExerciseState{}, "exercise"},
      {core::ExerciseDoneEvent{}, "exerciseDone"},
      {core::ExerciseCancelledEvent{}, "exerciseCancelled"},
  };
  // Compared as json values, so "type" must be a JSON string equal to the name, not merely text
  // that looks the same.
  for (const auto& [event, type] : cases) EXPECT_EQ((*session_event_to_value(event))["type"], json(type));
}

// A default Live has no face: the text shows faceState "away", present false, tone "plain" and
// null for every measurement.
TEST(SessionEventJson, LiveWithoutAFaceAndWithNonFiniteCloseness) {
  core::Live live;
  // An infinite closeness is written as null, because JSON has no token for infinity.
  live.closeness = std::numeric_limits<double>::infinity();
  EXPECT_EQ(text_of(live),
            R"({"closeness":null,"distance":null,"faceState":"away","pitch":null,"posture":null,"present":false,)"
            R"("raw":null,"rel":null,"roll":null,"scores":null,"tone":"plain","type":"live","yaw":null})");
  // NaN takes the same null path as infinity.
  live.closeness = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE((*session_event_to_value(live))["closeness"].is_null());
}

TEST(SessionEventJson, CalibrationEvents) {
  // The text shows index and total as integers but remainingMs and totalRemainingMs as floating
  // numbers, so 1500 is written as 1500.0.
  EXPECT_EQ(text_of(core::CalibrationPhaseProgress{.phase = core::CalibrationPhase::smile,
                                                   .index = 1,
                                                   .total = 5,
                                                   .progress = 0.5,
                                                   .remainingMs = 1500,
                                                   .totalRemainingMs = 13500}),
            R"({"index":1,"phase":"smile","progress":0.5,"remainingMs":1500.0,"total":5,)"
            R"("totalRemainingMs":13500.0,"type":"calibrationProgress"})");
  core::CalibrationDoneEvent done;
  // With no weak phases, "weak" is an empty array rather than null.
  EXPECT_EQ((*session_event_to_value(done))["weak"], json::array());
  done.weak = {core::CalibrationPhase::squint, core::CalibrationPhase::furrow};
  // Weak phases keep their given order, squint before furrow, as phase names.
  EXPECT_EQ((*session_event_to_value(done))["weak"], json::parse(R"(["squint","furrow"])"));
  // A default baseline writes its range as null.
  EXPECT_TRUE((*session_event_to_value(done))["baseline"]["range"].is_null());
}

TEST(SessionEventJson, ExerciseFieldsSitBesideTheType) {
  // Fields left unset keep their defaults: step is null and remainingSec is an integer 0, while
  // the doubles print as 0.0; the non-ASCII title appears as raw UTF-8, not as escapes.
  EXPECT_EQ(text_of(core::ExerciseState{.routine = core::RoutineId::circle, .routineTitle = "ぐるり", .total = 4}),
            R"({"closeness":0.0,"done":false,"elapsedMs":0.0,"index":0,"onTarget":false,"overall":0.0,)"
            R"("progress":0.0,"remainingSec":0,"routine":"circle","routineTitle":"ぐるり","step":null,"total":4,)"
            R"("type":"exercise"})");
  // 30'500.25 comes out unchanged as 30500.25, and today and streak stay integers.
  EXPECT_EQ(text_of(core::ExerciseDoneEvent{
                .routine = core::RoutineId::voice, .elapsedMs = 30'500.25, .today = 2, .streak = 7}),
            R"({"elapsedMs":30500.25,"routine":"voice","streak":7,"today":2,"type":"exerciseDone"})");
}

TEST(SessionEventJson, InviteKeepsItsSignedTime) {
  const core::Invite invite{
      .routine = core::RoutineId::eyes, .nudge = core::NudgeId::lowBlink, .title = "t", .body = "b"};
  // A negative t is written as a signed integer, not clamped to zero.
  EXPECT_EQ(text_of(core::InviteEvent{.invite = invite, .t = -1500}),
            R"({"invite":{"body":"b","nudge":"lowBlink","routine":"eyes","title":"t"},"t":-1500,"type":"invite"})");
  // Zero must stay an integer, not turn into 0.0.
  const json zero = *session_event_to_value(core::InviteEvent{.invite = invite, .t = 0});
  EXPECT_TRUE(zero["t"].is_number_integer());
  EXPECT_EQ(zero["t"], json(0));
  EXPECT_EQ(text_of(core::InviteClosedEvent{.reason = core::InviteEnd::expired}),
            R"({"reason":"expired","type":"inviteClosed"})");
}

// The nested sample and status objects are built from their own records, and fields that were not
// set fall back to their defaults.
TEST(SessionEventJson, SecondCarriesSampleAndStatus) {
  core::SecondEvent second;
  second.sample.t = 1'000;
  second.status.blinkPerMin = 14.5;
  const json value = *session_event_to_value(second);
  EXPECT_EQ(value["sample"]["t"], json(1000));
  // An unset posture in the sample becomes null.
  EXPECT_TRUE(value["sample"]["posture"].is_null());
  // An unset blink is written as the number 0.0, not null.
  EXPECT_EQ(value["sample"]["blink"], json(0.0));
  EXPECT_EQ(value["status"]["blinkPerMin"], json(14.5));
}

}  // namespace
}  // namespace zuvo::runtime
