#include <gtest/gtest.h>

#include <string>
#include <nlohmann/json.hpp>

#include "zuvo/core/day_file.h"

namespace zuvo::core {
namespace {

constexpr std::int64_t kT = 1'781'514'300'000;  // the start of some minute

DayData example_day() {
  DayData day;
  day.minutes[545] = Bucket{kT, 60'000, 60, 4, 0, 0, 15, 60, 2};
  day.nudges.push_back(NudgeLog{kT + 30'000, NudgeId::noSmile});
  day.exercises.push_back(ExerciseLog{kT + 55'312, 15'420, RoutineId::face});
  return day;
}

TEST(DayFileWrite, WritesCompactJsonInDeclarationOrder) {
  EXPECT_EQ(write_day_file(example_day()),
            "{\"minutes\":{\"545\":{\"t\":1781514300000,\"stepMs\":60000,\"present\":60,\"smile\":4,\"furrow\":0,"
            "\"close\":0,\"blinks\":15,\"posture\":60,\"postureOff\":2}},\"nudges\":[{\"t\":1781514330000,\"id\":"
            "\"noSmile\"}],\"exercises\":[{\"t\":1781514355312,\"ms\":15420,\"routine\":\"face\"}]}");
  EXPECT_EQ(write_day_file(DayData{}), "{\"minutes\":{},\"nudges\":[],\"exercises\":[]}");
}

TEST(DayFileWrite, OrdersMinutesNumericallyAndLeavesOutAMissingRoutine) {
  DayData day;
  day.minutes[1000] = Bucket{-5, 60'000};
  day.minutes[999] = Bucket{0, 60'000, 4'294'967'295u};
  day.exercises.push_back(ExerciseLog{-1, std::numeric_limits<std::int64_t>::max(), std::nullopt});
  EXPECT_EQ(write_day_file(day),
            "{\"minutes\":{\"999\":{\"t\":0,\"stepMs\":60000,\"present\":4294967295,\"smile\":0,\"furrow\":0,"
            "\"close\":0,\"blinks\":0,\"posture\":0,\"postureOff\":0},\"1000\":{\"t\":-5,\"stepMs\":60000,"
            "\"present\":0,\"smile\":0,\"furrow\":0,\"close\":0,\"blinks\":0,\"posture\":0,\"postureOff\":0}},"
            "\"nudges\":[],\"exercises\":[{\"t\":-1,\"ms\":9223372036854775807}]}");
}

TEST(DayFileRead, ReadsBackWhatItWrote) {
  DayData day = example_day();
  day.minutes[0] = Bucket{kT - 545 * 60'000, 60'000, 1, 1, 1, 1, 1, 1, 1};
  day.minutes[1439] = Bucket{kT + 894 * 60'000, 60'000};
  for (NudgeId id : {NudgeId::furrow, NudgeId::lowBlink, NudgeId::tooClose, NudgeId::posture}) {
    day.nudges.push_back(NudgeLog{kT, id});
  }
  for (RoutineId r : kRoutineOrder) day.exercises.push_back(ExerciseLog{kT, 1, r});
  day.exercises.push_back(ExerciseLog{kT, 2, std::nullopt});
  const auto parsed = parse_day_file(write_day_file(day));
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(*parsed, day);
}

const char* const kBucket = R"({"t":1,"stepMs":60000,"present":1,"smile":0,"furrow":0,"close":0,"blinks":0})";

std::string with_minutes(const std::string& members) { return "{\"minutes\":{" + members + "}}"; }

TEST(DayFileRead, AcceptsTheOlderAndLooserForms) {
  struct {
    const char* name;
    std::string text;
    DayData want;
  } cases[] = {
      {"minutes only", with_minutes(std::string("\"5\":") + kBucket), DayData{{{5, Bucket{1, 60'000, 1}}}, {}, {}}},
      {"empty object", "{}", DayData{}},
      {"whitespace around", " \n\t{}\r\n ", DayData{}},
      {"unknown keys skipped", R"({"note":[1,{"x":2.5}],"nudges":[{"t":3,"id":"furrow","why":"x"}]})",
       DayData{{}, {NudgeLog{3, NudgeId::furrow}}, {}}},
      {"negative t", R"({"minutes":{"7":{"t":-5,"stepMs":60000,"present":0,"smile":0,"furrow":0,"close":0,"blinks":0}}})",
       DayData{{{7, Bucket{-5, 60'000}}}, {}, {}}},
      {"minute above 1439 kept", with_minutes(std::string("\"2000\":") + kBucket),
       DayData{{{2000, Bucket{1, 60'000, 1}}}, {}, {}}},
      {"bucket as an array of seven", R"({"minutes":{"0":[1,60000,2,3,4,5,6]}})",
       DayData{{{0, Bucket{1, 60'000, 2, 3, 4, 5, 6}}}, {}, {}}},
      {"bucket as an array of nine", R"({"minutes":{"0":[1,60000,2,3,4,5,6,7,8]}})",
       DayData{{{0, Bucket{1, 60'000, 2, 3, 4, 5, 6, 7, 8}}}, {}, {}}},
      {"top level array", R"([{}, [{"t":1,"id":{"posture":null}}]])", DayData{{}, {NudgeLog{1, NudgeId::posture}}, {}}},
      {"routine null or missing", R"({"exercises":[{"t":1,"ms":2,"routine":null},{"t":3,"ms":4},{"t":5,"ms":6,"routine":{"voice":null}}]})",
       DayData{{}, {}, {ExerciseLog{1, 2, {}}, ExerciseLog{3, 4, {}}, ExerciseLog{5, 6, RoutineId::voice}}}},
      {"repeated minute name: the later bucket wins",
       with_minutes(std::string("\"5\":") + kBucket + R"(,"6":[7,60000,0,0,0,0,0],"5":[2,60000,9,0,0,0,0])"),
       DayData{{{5, Bucket{2, 60'000, 9}}, {6, Bucket{7, 60'000}}}, {}, {}}},
      {"repeated keys inside a skipped value", R"({"note":{"a":1,"a":{"b":2,"b":3}},"minutes":{"0":{"t":1,"stepMs":60000,"present":1,"smile":0,"furrow":0,"close":0,"blinks":0,"x":{"y":1,"y":2}}}})",
       DayData{{{0, Bucket{1, 60'000, 1}}}, {}, {}}},
      {"largest values", R"({"minutes":{"4294967295":[9223372036854775807,-9223372036854775808,4294967295,0,0,0,0]}})",
       DayData{{{4'294'967'295u,
                 Bucket{std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
                        4'294'967'295u}}},
               {},
               {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_day_file(c.text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(*parsed, c.want);
  }
}

TEST(DayFileRead, RejectsAWholeFileThatBreaksARule) {
  struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"not JSON", "{\"minutes\":"},
      {"text after the value", "{} x"},
      {"two values", "{}{}"},
      {"byte-order mark", "\xEF\xBB\xBF{}"},
      {"invalid UTF-8 in a string", "{\"note\":\"\xC3\x28\"}"},
      {"repeated top-level key", R"({"nudges":[],"nudges":[]})"},
      {"repeated bucket key", R"({"minutes":{"5":{"t":1,"t":1,"stepMs":60000,"present":1,"smile":0,"furrow":0,"close":0,"blinks":0}}})"},
      {"repeated key in a nudge", R"({"nudges":[{"t":1,"id":"furrow","t":2}]})"},
      {"repeated unknown key in an exercise", R"({"exercises":[{"t":1,"ms":2,"x":0,"x":0}]})"},
      {"repeated name in a name object", R"({"nudges":[{"t":1,"id":{"furrow":null,"furrow":null}}]})"},
      {"a damaged bucket replaced by a later one", with_minutes(R"("5":{"t":1.5},"5":)" + std::string(kBucket))},
      {"a bucket with a repeated key replaced by a later one",
       with_minutes(R"("5":{"t":1,"t":1,"stepMs":60000,"present":1,"smile":0,"furrow":0,"close":0,"blinks":0},"5":)" +
                    std::string(kBucket))},
      {"repeated bucket key after a repeated minute", with_minutes(std::string("\"5\":") + kBucket +
                                                                   R"(,"5":{"t":1,"t":1,"stepMs":60000,"present":1,"smile":0,"furrow":0,"close":0,"blinks":0})")},
      {"minute name with a leading zero", with_minutes(std::string("\"05\":") + kBucket)},
      {"minute name with a space", with_minutes(std::string("\" 5\":") + kBucket)},
      {"minute name with a sign", with_minutes(std::string("\"+5\":") + kBucket)},
      {"minute name beyond 32 bits", with_minutes(std::string("\"4294967296\":") + kBucket)},
      {"minute name empty", with_minutes(std::string("\"\":") + kBucket)},
      {"bucket without close", R"({"minutes":{"5":{"t":1,"stepMs":60000,"present":1,"smile":0,"furrow":0,"blinks":0}}})"},
      {"count with a fraction", R"({"minutes":{"5":{"t":1,"stepMs":60000,"present":3.0,"smile":0,"furrow":0,"close":0,"blinks":0}}})"},
      {"count with an exponent", R"({"minutes":{"5":{"t":1,"stepMs":60000,"present":1e1,"smile":0,"furrow":0,"close":0,"blinks":0}}})"},
      {"negative count", R"({"minutes":{"5":{"t":1,"stepMs":60000,"present":-1,"smile":0,"furrow":0,"close":0,"blinks":0}}})"},
      {"count beyond 32 bits", R"({"minutes":{"5":{"t":1,"stepMs":60000,"present":4294967296,"smile":0,"furrow":0,"close":0,"blinks":0}}})"},
      {"t beyond 64 bits", R"({"minutes":{"5":{"t":9223372036854775808,"stepMs":60000,"present":1,"smile":0,"furrow":0,"close":0,"blinks":0}}})"},
      {"posture as null", R"({"minutes":{"5":{"t":1,"stepMs":60000,"present":1,"smile":0,"furrow":0,"close":0,"blinks":0,"posture":null}}})"},
      {"bucket array too short", R"({"minutes":{"0":[1,60000,2,3,4,5]}})"},
      {"minutes an array", R"({"minutes":[]})"},
      {"nudges null", R"({"nudges":null})"},
      {"nudge without id", R"({"nudges":[{"t":1}]})"},
      {"unknown nudge", R"({"nudges":[{"t":1,"id":"yawn"}]})"},
      {"nudge name with another key", R"({"nudges":[{"t":1,"id":{"furrow":null,"x":null}}]})"},
      {"nudge name object with a value", R"({"nudges":[{"t":1,"id":{"furrow":1}}]})"},
      {"exercise without ms", R"({"exercises":[{"t":1}]})"},
      {"exercise ms with a fraction", R"({"exercises":[{"t":1,"ms":15.5}]})"},
      {"unknown routine", R"({"exercises":[{"t":1,"ms":2,"routine":"legs"}]})"},
      {"top level string", R"("day")"},
      {"top level array too long", R"([{},[],[],[]])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(parse_day_file(c.text).has_value());
  }
}

TEST(DayJsonValue, KeepsTheFileShapeWithMembersInByteOrder) {
  DayData day = example_day();
  day.minutes[1000] = Bucket{kT, 60'000};
  day.exercises.push_back(ExerciseLog{kT, 1, std::nullopt});
  const nlohmann::json value = day_json_value(day);
  EXPECT_EQ(value.dump(),
            "{\"exercises\":[{\"ms\":15420,\"routine\":\"face\",\"t\":1781514355312},{\"ms\":1,\"t\":1781514300000}],"
            "\"minutes\":{\"1000\":{\"blinks\":0,\"close\":0,\"furrow\":0,\"posture\":0,\"postureOff\":0,\"present\":0,"
            "\"smile\":0,\"stepMs\":60000,\"t\":1781514300000},\"545\":{\"blinks\":15,\"close\":0,\"furrow\":0,"
            "\"posture\":60,\"postureOff\":2,\"present\":60,\"smile\":4,\"stepMs\":60000,\"t\":1781514300000}},"
            "\"nudges\":[{\"id\":\"noSmile\",\"t\":1781514330000}]}");
}

}  // namespace
}  // namespace zuvo::core
