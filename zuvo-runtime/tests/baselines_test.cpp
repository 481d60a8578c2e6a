#include "zuvo/runtime/baselines.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <limits>
#include <string>
#include <nlohmann/json.hpp>

#include "zuvo/core/diagnostics.h"
#include "zuvo/runtime/data_folder.h"
#include "zuvo/testing/temp_folder.h"

namespace zuvo::runtime {
namespace {

using zuvo::testing::TempFolder;

core::Baseline sample_baseline(std::int64_t at) {
  core::Baseline baseline;
  baseline.signals = {.smile = 0.1, .furrow = 0.02, .squint = 0.3, .frown = 0.04, .browUp = 0.05, .jawOpen = 0.06,
                      .blink = 0.125};
  baseline.distance = 55.5;
  baseline.pitch = -3.25;
  baseline.roll = 1.0;
  baseline.yaw = std::nullopt;
  baseline.drop = 0.0;
  baseline.frames = 42;
  baseline.at = at;
  baseline.range = core::Range{.smile = 0.7, .furrow = 0.4, .squint = 0.55, .frown = 0.45};
  return baseline;
}

constexpr std::string_view kSignals =
    R"("signals": {"smile": 0.1, "furrow": 0.2, "squint": 0.3, "frown": 0.4, "browUp": 0.5, "jawOpen": 0.6, "blink": 0.7})";

TEST(Baselines, FileFormOfOneEntry) {
  TempFolder folder;
  core::Baseline baseline;
  baseline.signals.smile = 0.25;
  baseline.distance = std::numeric_limits<double>::infinity();
  baseline.frames = 3;
  baseline.at = -1;
  ASSERT_TRUE(save_baselines(folder.path(), {{"sequence", baseline}}));
  EXPECT_EQ(folder.read("baselines.json"), R"({
  "sequence": {
    "signals": {
      "smile": 0.25,
      "furrow": 0.0,
      "squint": 0.0,
      "frown": 0.0,
      "browUp": 0.0,
      "jawOpen": 0.0,
      "blink": 0.0
    },
    "distance": null,
    "pitch": null,
    "roll": null,
    "yaw": null,
    "drop": null,
    "frames": 3,
    "at": -1,
    "range": null
  }
})");
  ASSERT_TRUE(save_baselines(folder.path(), {}));
  EXPECT_EQ(folder.read("baselines.json"), "{}");
  EXPECT_TRUE(load_baselines(folder.path()).empty());
}

TEST(Baselines, EachSourceKeepsItsOwnBaselineAcrossAReload) {
  TempFolder folder;
  EXPECT_TRUE(load_baselines(folder.path()).empty());
  BaselineMap map;
  map["0"] = sample_baseline(1765800000000);
  map["usb-カメラ \"2\"\\"] = sample_baseline(1765800001000);
  map["usb-カメラ \"2\"\\"].range.reset();
  ASSERT_TRUE(save_baselines(folder.path(), map));
  EXPECT_EQ(load_baselines(folder.path()), map);

  // Recalibrating one source replaces only its entry.
  map["0"] = sample_baseline(1765900000000);
  map["0"].frames = std::numeric_limits<std::uint64_t>::max();
  map["0"].at = std::numeric_limits<std::int64_t>::min();
  ASSERT_TRUE(save_baselines(folder.path(), map));
  const BaselineMap reloaded = load_baselines(folder.path());
  EXPECT_EQ(reloaded, map);
  EXPECT_EQ(reloaded.at("usb-カメラ \"2\"\\").at, 1765800001000);
  EXPECT_FALSE(folder.exists("baselines.json.bad"));
}

struct EntryCase {
  const char* name;
  std::string entry;
  bool valid;
};

TEST(Baselines, EntryReadingRules) {
  const std::string s(kSignals);
  const EntryCase cases[] = {
      {"minimal", "{" + s + R"(, "frames": 0, "at": 0})", true},
      {"range null, yaw missing, unknown keys", "{" + s + R"(, "range": null, "pitch": 2, "extra": {"a": 1}, "frames": 1, "at": 2})", true},
      {"array of nine", "[[0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7], null, null, null, null, null, 5, 6, null]", true},
      {"array of eight, range left off", "[[0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7], null, null, null, null, null, 5, 6]", false},
      {"missing frames", "{" + s + R"(, "at": 0})", false},
      {"missing at", "{" + s + R"(, "frames": 0})", false},
      {"missing signals", R"({"frames": 0, "at": 0})", false},
      {"signals without blink", R"({"signals": {"smile": 0.1, "furrow": 0.2, "squint": 0.3, "frown": 0.4, "browUp": 0.5, "jawOpen": 0.6}, "frames": 0, "at": 0})", false},
      {"signal null", R"({"signals": {"smile": null, "furrow": 0.2, "squint": 0.3, "frown": 0.4, "browUp": 0.5, "jawOpen": 0.6, "blink": 0.7}, "frames": 0, "at": 0})", false},
      {"negative frames", "{" + s + R"(, "frames": -1, "at": 0})", false},
      {"fractional at", "{" + s + R"(, "frames": 1, "at": 1.5})", false},
      {"at beyond i64", "{" + s + R"(, "frames": 1, "at": 9223372036854775808})", false},
      {"head value as text", "{" + s + R"(, "distance": "55", "frames": 1, "at": 1})", false},
      {"range as number", "{" + s + R"(, "range": 1, "frames": 1, "at": 1})", false},
      {"range value null", "{" + s + R"(, "range": {"smile": null}, "frames": 1, "at": 1})", false},
      {"not an object", "17", false},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(baseline_from_json(nlohmann::json::parse(c.entry)).has_value(), c.valid);
  }
  const auto range_only_smile =
      baseline_from_json(nlohmann::json::parse("{" + s + R"(, "range": {"smile": 0.9}, "frames": 1, "at": 1})"));
  ASSERT_TRUE(range_only_smile.has_value());
  EXPECT_EQ(range_only_smile->range, (core::Range{.smile = 0.9, .furrow = 0.5, .squint = 0.6, .frown = 0.5}));
  EXPECT_EQ(baseline_from_json(nlohmann::json::parse("{" + s + R"(, "frames": 0})")).error(), "missing field `at`");
}

TEST(Baselines, OneInvalidEntryIsDroppedAloneAndTheFileCopied) {
  TempFolder folder;
  const std::string s(kSignals);
  const std::string text = "{\n\"good\": {" + s + R"(, "frames": 1, "at": 2},
"no frames": {)" + s + R"(, "at": 2},
"repeat inside": {)" + s + R"(, "frames": 1, "frames": 1, "at": 2},
"later wins": {"frames": "bad"},
"later wins": {)" + s + R"(, "frames": 7, "at": 8}})";
  folder.write("baselines.json", text);
  core::set_diagnostics_enabled(true);
  ::testing::internal::CaptureStderr();
  const BaselineMap loaded = load_baselines(folder.path());
  const std::string log = ::testing::internal::GetCapturedStderr();
  core::set_diagnostics_enabled(false);

  EXPECT_EQ(loaded.size(), 2u);
  EXPECT_TRUE(loaded.contains("good"));
  ASSERT_TRUE(loaded.contains("later wins"));
  EXPECT_EQ(loaded.at("later wins").frames, 7u);
  EXPECT_EQ(folder.read("baselines.json"), text) << "the file itself stays until the next save";
  EXPECT_EQ(folder.read("baselines.json.bad"), text);
  EXPECT_NE(log.find("\"no frames\" dropped: missing field `frames`"), std::string::npos) << log;
  EXPECT_NE(log.find("\"repeat inside\" dropped"), std::string::npos) << log;
  EXPECT_EQ(log.find('\n'), log.size() - 1) << "one line";
}

TEST(Baselines, DamagedFileGivesAnEmptyMapAndIsKeptAside) {
  for (const char* text : {"", "[]", "{\"a\": 1", "\xEF\xBB\xBF{}", "{} {}", "null"}) {
    SCOPED_TRACE(text);
    TempFolder folder;
    folder.write("baselines.json", text);
    EXPECT_TRUE(load_baselines(folder.path()).empty());
    EXPECT_FALSE(folder.exists("baselines.json"));
    EXPECT_EQ(folder.read("baselines.json.bad"), std::string(text));
  }
}

TEST(Baselines, FailedSaveKeepsTheOldFileAndSaysSo) {
  TempFolder folder;
  const BaselineMap first = {{"0", sample_baseline(1)}};
  ASSERT_TRUE(save_baselines(folder.path(), first));
  std::filesystem::create_directory(folder.path() / "baselines.json.tmp");
  core::set_diagnostics_enabled(true);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(save_baselines(folder.path(), {{"1", sample_baseline(2)}}));
  const std::string log = ::testing::internal::GetCapturedStderr();
  core::set_diagnostics_enabled(false);
  EXPECT_TRUE(log.starts_with("[zuvo] baselines not saved")) << log;
  EXPECT_EQ(load_baselines(folder.path()), first);
}

TEST(DataFolder, DaysFolderIsJoinedWithoutTouchingTheDisc) {
  EXPECT_EQ(days_dir("/nowhere/zuvo"), std::filesystem::path("/nowhere/zuvo/days"));
  EXPECT_FALSE(std::filesystem::exists("/nowhere/zuvo"));
}

}  // namespace
}  // namespace zuvo::runtime
