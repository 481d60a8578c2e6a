/*
 * Pins the JSON shapes that the runtime's `to_value` overloads give core and runtime records. Enum
 * members become lowerCamelCase strings, object keys come out in byte order at every level, and
 * non-finite doubles and absent optionals become null. Integer fields stay integers while double
 * fields print with a fraction. Each test builds a record with designated initialisers, converts
 * it, and compares either its key list or the compact text from `core::compact_json`, so a renamed
 * field, changed default or different number form shows as a text difference. It also checks how
 * `read_routine_argument` accepts or refuses a command's routine and how `points_to_value` writes
 * coordinate pairs.
 */
#include "zuvo/runtime/json_forms.h"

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
// Non-finite inputs, used to check that every double slot, optional or not, is written as null
// rather than as a number JSON cannot hold.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Comparing compact text makes the checks exact about key order and number form, e.g. a double 50
// prints as 50.0 while an integer 15 prints as 15.
std::string text(const json& value) { return core::compact_json(value); }

// Every key of an object, at this level, in the order the dumped text lists them.
std::vector<std::string> keys_of(const json& object) {
  std::vector<std::string> keys;
  // With nlohmann::json's default std::map object storage, `items()` walks keys in sorted byte
  // order, so this list is the order the dumped text uses.
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

TEST(JsonFormsEnums, EveryMemberHasItsLowerCamelCaseName) {
  using namespace core;
  // Comparing each converted member with `json(name)` checks both that it became a string rather
  // than a number and its exact spelling.
  const std::vector<std::pair<json, std::string>> cases = {
      {to_value(Tone::plain), "plain"},
      {to_value(Tone::strain), "strain"},
      {to_value(FaceState::away), "away"},
      {to_value(FaceState::tense), "tense"},
      {to_value(PostureIssue::lean), "lean"},
      {to_value(PostureIssue::drop), "drop"},
      {to_value(PostureIssue::down), "down"},
      {to_value(PostureIssue::up), "up"},
      {to_value(PostureIssue::tilt), "tilt"},
      {to_value(PostureIssue::turn), "turn"},
      {to_value(InviteEnd::accepted), "accepted"},
      {to_value(InviteEnd::snoozed), "snoozed"},
      {to_value(InviteEnd::expired), "expired"},
      {to_value(NudgeId::lowBlink), "lowBlink"},
      {to_value(NudgeId::tooClose), "tooClose"},
      {to_value(NudgeId::noSmile), "noSmile"},
      {to_value(CalibrationPhase::neutral), "neutral"},
      {to_value(CalibrationPhase::frown), "frown"},
      {to_value(RoutineId::voice), "voice"},
      {to_value(RoutineId::circle), "circle"},
      {to_value(Pose::browUp), "browUp"},
      {to_value(Pose::eyesSqueeze), "eyesSqueeze"},
      {to_value(Pose::sweepBack), "sweepBack"},
      {to_value(Pose::vowelA), "vowelA"},
      {to_value(Pose::vowelU), "vowelU"},
      {to_value(Frequency::demo), "demo"},
      {to_value(Frequency::high), "high"},
      {to_value(Level::supported), "supported"},
      {to_value(Level::unproven), "unproven"},
  };
  // Streaming the name makes a failure report which member broke.
  for (const auto& [value, name] : cases) EXPECT_EQ(value, json(name)) << name;
  // A value outside the enumeration (memory gone wrong) must not read past the table.
  EXPECT_TRUE(to_value(static_cast<Pose>(200)).is_null());
}

TEST(JsonFormsRecords, KeysArriveInByteOrderAtEveryLevel) {
  // Only the optional records (`rel`, `posture`, `scores`) and angles are filled in, so that
  // nested objects exist to inspect; `raw = Signals{}` still yields a full object of defaults.
  core::Live live;
  live.present = true;
  live.rel = core::Signals{.smile = 0.5};
  live.raw = core::Signals{};
  live.distance = 50;
  live.pitch = -3;
  live.roll = 1;
  live.yaw = 2;
  live.posture = core::Posture{.score = 0.9, .issue = core::PostureIssue::up};
  live.scores = core::Scores{};
  const json value = to_value(live);
  // Byte order puts "raw" before "rel" before "roll" and "faceState" before "pitch"; closeness,
  // faceState and tone appear though they were left at their defaults.
  EXPECT_EQ(keys_of(value), (std::vector<std::string>{"closeness", "distance", "faceState", "pitch", "posture",
                                                      "present", "raw", "rel", "roll", "scores", "tone", "yaw"}));
  EXPECT_EQ(keys_of(value["rel"]),
            (std::vector<std::string>{"blink", "browUp", "frown", "furrow", "jawOpen", "smile", "squint"}));
  EXPECT_EQ(keys_of(value["scores"]), (std::vector<std::string>{"browEase", "eyeEase", "mouthEase", "smile"}));
  // The issue enum is written by name inside the nested object, and 0.9 prints in its shortest
  // form.
  EXPECT_EQ(text(value["posture"]), R"({"issue":"up","score":0.9})");
  // The dumped text follows the same order, nested objects included.
  EXPECT_EQ(text(value).substr(0, 40), R"({"closeness":1.0,"distance":50.0,"faceSt)");
}

TEST(JsonFormsRecords, LiveWithoutAFaceKeepsEveryKeyAsNull) {
  // A default `Live` keeps every key, with nulls for the absent parts, so the reader always sees
  // the same shape; closeness defaults to 1.0, faceState to "away" and tone to "plain".
  const json value = to_value(core::Live{});
  EXPECT_EQ(text(value),
            R"({"closeness":1.0,"distance":null,"faceState":"away","pitch":null,"posture":null,"present":false,)"
            R"("raw":null,"rel":null,"roll":null,"scores":null,"tone":"plain","yaw":null})");
}

TEST(JsonFormsRecords, NonFiniteDoublesBecomeNullWhetherOptionalOrNot) {
  core::Live live;
  // `closeness` is a plain double and `distance` an optional, yet both come out null below.
  live.closeness = kInf;
  live.distance = kNaN;
  live.rel = core::Signals{.smile = kNaN, .blink = -kInf};
  EXPECT_TRUE(to_value(live)["closeness"].is_null());
  EXPECT_TRUE(to_value(live)["distance"].is_null());
  EXPECT_TRUE(to_value(live)["rel"]["smile"].is_null());
  EXPECT_TRUE(to_value(live)["rel"]["blink"].is_null());
  // An untouched signal stays 0.0, so only the non-finite fields are nulled, not the whole record.
  EXPECT_EQ(to_value(live)["rel"]["furrow"], json(0.0));

  core::Baseline baseline;
  // Only smile is infinite; frown and squint, left unset, print as 0.0 beside it.
  baseline.range = core::Range{.smile = kInf, .furrow = 0.4};
  EXPECT_EQ(text(to_value(baseline)["range"]), R"({"frown":0.0,"furrow":0.4,"smile":null,"squint":0.0})");
}

TEST(JsonFormsRecords, SampleCarriesTheSignalsBesideItsOwnKeys) {
  // The sample's own keys and its signal values are merged into one flat object sorted together,
  // so "blink" lands before "blinks"; `t` prints as plain digits, without an exponent.
  core::Sample sample{.t = 1'700'000'000'000, .frames = 15, .present = false, .blinks = 2, .blink = 0.1};
  EXPECT_EQ(text(to_value(sample)),
            R"({"blink":0.1,"blinks":2,"browUp":0.0,"closeness":1.0,"frames":15,"frown":0.0,"furrow":0.0,)"
            R"("jawOpen":0.0,"posture":null,"present":false,"smile":0.0,"squint":0.0,"t":1700000000000})");
}

TEST(JsonFormsRecords, StatusInviteStepAndExerciseState) {
  // An absent rate is null, a count or whole seconds stays an integer, and a duty share prints as
  // a double.
  EXPECT_EQ(text(to_value(core::Status{})),
            R"({"blinkPerMin":null,"firedCount":0,"furrowDuty":0.0,"sinceSmileSec":0})");
  EXPECT_EQ(text(to_value(core::Invite{.routine = core::RoutineId::neck, .title = "首", .body = "b"})),
            R"({"body":"b","nudge":null,"routine":"neck","title":"首"})");
  // Only the presence of the nudge name is checked, since the rest of this invite is left at its
  // defaults.
  EXPECT_EQ(
      text(to_value(core::Invite{.nudge = core::NudgeId::furrow})).find(R"("nudge":"furrow")") != std::string::npos,
      true);

  // `elapsedMs` keeps its fraction, while `index`, `total` and `remainingSec` stay integers and
  // `progress` and `overall` print as 1.0.
  core::ExerciseState state{.routine = core::RoutineId::eyes,
                            .routineTitle = "目",
                            .done = true,
                            .index = 3,
                            .total = 3,
                            .progress = 1,
                            .overall = 1,
                            .elapsedMs = 12'000.5,
                            .remainingSec = 0};
  EXPECT_EQ(text(to_value(state)),
            R"({"closeness":0.0,"done":true,"elapsedMs":12000.5,"index":3,"onTarget":false,"overall":1.0,)"
            R"("progress":1.0,"remainingSec":0,"routine":"eyes","routineTitle":"目","step":null,"total":3})");
  // `holdMs` is given as 3000 and prints as 3000.0, being a double field.
  state.step = core::Step{.pose = core::Pose::vowelA, .title = "あ", .hint = "h", .holdMs = 3000};
  EXPECT_EQ(text(to_value(state)["step"]), R"({"hint":"h","holdMs":3000.0,"pose":"vowelA","title":"あ"})");
}

TEST(JsonFormsRecords, BaselineAndSources) {
  core::Baseline baseline{.signals = {}, .distance = 55.5, .frames = 120, .at = -5};
  EXPECT_EQ(text(to_value(baseline)),
            R"({"at":-5,"distance":55.5,"drop":null,"frames":120,"pitch":null,"range":null,"roll":null,)"
            R"("signals":{"blink":0.0,"browUp":0.0,"frown":0.0,"furrow":0.0,"jawOpen":0.0,"smile":0.0,)"
            R"("squint":0.0},"yaw":null})");
  // A negative integer field stays an integer after conversion.
  EXPECT_TRUE(to_value(baseline)["at"].is_number_integer());
  // nlohmann::json keeps non-negative integers as unsigned and negative ones as signed; both dump
  // as plain digits.
  EXPECT_TRUE(signed_value(0).is_number_unsigned());
  EXPECT_FALSE(signed_value(-1).is_number_unsigned());

  EXPECT_EQ(text(to_value(SourceInfo{.id = "sequence", .label = "l", .width = 640, .height = 480, .fps = 30})),
            R"({"fps":30,"height":480,"id":"sequence","label":"l","width":640})");
  EXPECT_EQ(text(to_value(CameraInfo{.id = "usb-1", .label = "Cam"})), R"({"id":"usb-1","label":"Cam"})");
}

TEST(JsonFormsRecords, FindingWithItsSourcesInListOrder) {
  // Sources are given out of alphabetical order to show the array keeps list order while object
  // keys are sorted.
  const core::FindingSource sources[] = {{"B, 2020", "https://b"}, {"A, 2019", "https://a"}};
  const core::Finding finding{.id = "x",
                              .level = core::Level::limited,
                              .topic = "t",
                              .known = "k",
                              .usage = "u",
                              .caveat = "",
                              .sources = sources};
  // An empty caveat is written as an empty string, not as null.
  EXPECT_EQ(text(to_value(finding)),
            R"({"caveat":"","id":"x","known":"k","level":"limited","sources":[{"cite":"B, 2020","url":"https://b"},)"
            R"({"cite":"A, 2019","url":"https://a"}],"topic":"t","usage":"u"})");
}

TEST(JsonFormsRecords, DayViewsWithoutPresentSeconds) {
  // Without present seconds every rate is null, while `presentRatio` is 0.0.
  EXPECT_EQ(text(to_value(core::BucketRates{.t = 0, .stepMs = 600'000})),
            R"({"blinkPerMin":null,"furrowRatio":null,"postureRatio":null,"presentRatio":0.0,)"
            R"("smileRatio":null,"stepMs":600000,"t":0})");
  EXPECT_EQ(text(to_value(core::Summary{.presentSec = 60, .smileRatio = 0.25, .nudges = 2, .exercises = 1})),
            R"({"blinkPerMin":null,"exercises":1,"furrowRatio":null,"nudges":2,"postureRatio":null,)"
            R"("presentSec":60,"smileRatio":0.25})");
}

TEST(JsonFormsRecords, SettingsForThePagesInByteOrder) {
  AppSettings settings;
  settings.goals = {core::RoutineId::neck};
  // A NaN threshold becomes null, while knownGoals lists routine ids in declaration order,
  // unsorted; cameraId and language stay null until set.
  settings.thresholds.smile = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(text(to_value(settings)),
            R"({"cameraId":null,"cameraLabel":"","fps":15,"frequency":"medium","goals":["neck"],)"
            R"("knownGoals":["face","eyes","neck","posture","circle","voice"],"language":null,"liveIcon":true,)"
            R"("mesh":true,"notify":false,"onboarded":false,"preview":true,"sound":true,)"
            R"("thresholds":{"browEase":0.7,"eyeEase":0.6,"mouthEase":0.6,"posture":0.5,"smile":null},)"
            R"("waveStop":true})");
  settings.cameraId = "usb-1";
  settings.language = "ko";
  EXPECT_EQ(to_value(settings)["cameraId"], "usb-1");
  EXPECT_EQ(to_value(settings)["language"], "ko");
}

TEST(JsonFormsReading, TheRoutineArgumentOfACommand) {
  struct Case {
    const char* arguments;
    std::optional<core::RoutineId> routine;
    const char* error;
  };
  // The string form and a one-key object whose key is the variant are both accepted. Matching is
  // case-sensitive, and a refusal lists all six variants. A missing key, another key and a null
  // document all give the same missing-key message.
  const Case cases[] = {
      {R"({"routine":"face"})", core::RoutineId::face, ""},
      {R"({"routine":{"circle":null}})", core::RoutineId::circle, ""},
      {R"({"routine":"Face"})", std::nullopt,
       "invalid args `routine` for command `exercise_start`: unknown variant `Face`, expected one of `face`, `eyes`, "
       "`neck`, `voice`, `posture`, `circle`"},
      {R"({"routine":"stretch"})", std::nullopt,
       "invalid args `routine` for command `exercise_start`: unknown variant `stretch`, expected one of `face`, "
       "`eyes`, `neck`, `voice`, `posture`, `circle`"},
      {R"({})", std::nullopt, "command exercise_start missing required key routine"},
      {R"({"range":"face"})", std::nullopt, "command exercise_start missing required key routine"},
      {R"(null)", std::nullopt, "command exercise_start missing required key routine"},
  };
  for (const auto& c : cases) {
    const auto routine = read_routine_argument(json::parse(c.arguments), "exercise_start");
    if (c.routine) {
      ASSERT_TRUE(routine.has_value()) << c.arguments << ": " << routine.error();
      EXPECT_EQ(*routine, *c.routine);
    } else {
      ASSERT_FALSE(routine.has_value()) << c.arguments;
      EXPECT_EQ(routine.error(), c.error);
    }
  }
  // Other refusals carry the reader's own text after the same prefix.
  const auto number = read_routine_argument(json::parse(R"({"routine":3})"), "exercise_start");
  ASSERT_FALSE(number.has_value());
  EXPECT_EQ(number.error().rfind("invalid args `routine` for command `exercise_start`: ", 0), 0U);
}

TEST(JsonFormsPoints, PairsWithNullForNonFiniteCoordinates) {
  // A NaN coordinate becomes null in its slot, so each pair keeps two entries; an empty span gives
  // an empty array.
  const std::array<double, 2> points[] = {{0.5, 0.25}, {kNaN, 1.0}};
  EXPECT_EQ(text(points_to_value(points)), R"([[0.5,0.25],[null,1.0]])");
  EXPECT_EQ(text(points_to_value({})), "[]");
}

}  // namespace
}  // namespace zuvo::runtime
