/*
 * Tests for the settings file and its rules. The code under test checks a JSON value strictly with
 * settings_from_json and reports the first fault it finds, then normalize_settings repairs values
 * that are readable but out of range. load_settings and save_settings read and write settings.json
 * in a data folder. A missing file gives the defaults, and a damaged one is moved to
 * settings.json.bad. Camera texts that are too long are cut with a diagnostic line. Saves go
 * through settings.json.tmp. save_current_settings reads the live settings while it holds the file
 * lock, so overlapping saves end with the newest state on disk.
 */
#include "zuvo/core/diagnostics.h"
#include "zuvo/runtime/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <nlohmann/json.hpp>

#include "zuvo/testing/temp_folder.h"

namespace zuvo::runtime {
namespace {

using core::RoutineId;
using zuvo::testing::TempFolder;

// The exact bytes of a default save: keys in declaration order, two-space indent and no final
// newline. The knownGoals here lists all six routines, while default_known_goals() lists four.
constexpr std::string_view kDefaultFile = R"({
  "frequency": "medium",
  "goals": [
    "face",
    "eyes",
    "neck",
    "posture",
    "circle",
    "voice"
  ],
  "knownGoals": [
    "face",
    "eyes",
    "neck",
    "posture",
    "circle",
    "voice"
  ],
  "sound": true,
  "onboarded": false,
  "fps": 15,
  "thresholds": {
    "smile": 0.3,
    "browEase": 0.7,
    "eyeEase": 0.6,
    "mouthEase": 0.6,
    "posture": 0.5
  },
  "preview": true,
  "mesh": true,
  "notify": false,
  "liveIcon": true,
  "waveStop": true,
  "cameraId": null,
  "cameraLabel": "",
  "language": null
})";

const std::vector<RoutineId> kAllSix = {RoutineId::face,    RoutineId::eyes,   RoutineId::neck,
                                        RoutineId::posture, RoutineId::circle, RoutineId::voice};

// On a refusal this records the error and goes on with normalized defaults, so one bad row does
// not stop the rest of the table.
AppSettings read_and_normalize(std::string_view text) {
  auto settings = settings_from_json(nlohmann::json::parse(text));
  EXPECT_TRUE(settings.has_value()) << text << ": " << settings.error();
  return normalize_settings(settings.value_or(default_settings()));
}

TEST(Settings, DefaultsSaveAsTheExpectedBytes) {
  TempFolder folder;
  // ordered_json keeps kDefaultFile's key order, so the dump comparison also checks the order that
  // settings_to_json produces.
  EXPECT_EQ(settings_to_json(default_settings()).dump(), nlohmann::ordered_json::parse(kDefaultFile).dump());
  ASSERT_TRUE(save_settings(folder.path() / "nested" / "data", default_settings()));
  EXPECT_EQ(folder.read("nested/data/settings.json"), std::string(kDefaultFile));
  // No settings.json.tmp may be left behind after a successful save.
  EXPECT_FALSE(folder.exists("nested/data/settings.json.tmp"));
}

TEST(Settings, DefaultsAreAlreadyNormal) {
  EXPECT_EQ(normalize_settings(default_settings()), default_settings());
  // A file without knownGoals is read as if it knew only these four. That is why posture and
  // circle count as new on such files.
  EXPECT_EQ(default_known_goals(), (std::vector{RoutineId::face, RoutineId::eyes, RoutineId::neck, RoutineId::voice}));
}

// One row of the normalization table: an input text and an edit that turns the defaults into the
// expected result.
struct NormalizeCase {
  const char* name;
  const char* json;
  std::function<void(AppSettings&)> expect;  // applied to the defaults
};

// The rows show these rules. Goals are deduplicated and put in the routine order face, eyes, neck,
// posture, circle, voice. Routines missing from knownGoals are switched on once. Empty goals fall
// back to all six. fps keeps 5, 10 and 30 but resets 0, 20 and u32 max to 15. An empty cameraId
// becomes null. A language must match in case ("zh-Hant" is kept, "EN" and "zh-hans" are not).
// Thresholds are clamped to 0.05 through 0.95. Array forms fill fields by position.
TEST(Settings, ReadingAndNormalisationRepairEveryField) {
  const NormalizeCase cases[] = {
      {"only goals face: posture and circle switched on once", R"({"goals": ["face"]})",
       [](AppSettings& s) { s.goals = {RoutineId::face, RoutineId::posture, RoutineId::circle}; }},
      {"empty goals with all six known", R"({"goals": [], "knownGoals": ["face","eyes","neck","voice","posture","circle"]})",
       [](AppSettings&) {}},
      {"repeats and order dropped", R"({"goals": ["voice","face","face"], "knownGoals": ["circle","posture","voice","neck","eyes","face"]})",
       [](AppSettings& s) { s.goals = {RoutineId::face, RoutineId::voice}; }},
      {"single-key object names a routine", R"({"goals": [{"circle": null}], "knownGoals": ["face","eyes","neck","voice","posture","circle"]})",
       [](AppSettings& s) { s.goals = {RoutineId::circle}; }},
      {"unknown key skipped", R"({"colour": [1, 2], "sound": false})", [](AppSettings& s) { s.sound = false; }},
      {"fps 20", R"({"fps": 20})", [](AppSettings&) {}},
      {"fps 0", R"({"fps": 0})", [](AppSettings&) {}},
      {"fps u32 max", R"({"fps": 4294967295})", [](AppSettings&) {}},
      {"fps 5", R"({"fps": 5})", [](AppSettings& s) { s.fps = 5; }},
      {"fps 10", R"({"fps": 10})", [](AppSettings& s) { s.fps = 10; }},
      {"fps 30", R"({"fps": 30})", [](AppSettings& s) { s.fps = 30; }},
      {"empty camera id", R"({"cameraId": ""})", [](AppSettings&) {}},
      {"camera id kept", R"({"cameraId": "/dev/video2", "cameraLabel": "USB カメラ"})",
       [](AppSettings& s) {
         s.cameraId = "/dev/video2";
         s.cameraLabel = "USB カメラ";
       }},
      {"language in capitals", R"({"language": "EN"})", [](AppSettings&) {}},
      {"language in small letters", R"({"language": "zh-hans"})", [](AppSettings&) {}},
      {"language kept", R"({"language": "zh-Hant"})", [](AppSettings& s) { s.language = "zh-Hant"; }},
      {"language null", R"({"language": null, "cameraId": null})", [](AppSettings&) {}},
      {"threshold above range", R"({"thresholds": {"smile": 1.5}})", [](AppSettings& s) { s.thresholds.smile = 0.95; }},
      {"thresholds at and below the edges",
       R"({"thresholds": {"smile": 0.05, "browEase": 0.95, "eyeEase": 0, "mouthEase": -3, "posture": 1, "other": "x"}})",
       [](AppSettings& s) {
         // eyeEase 0 and mouthEase -3 both rise to 0.05 and posture 1 drops to 0.95, while the
         // unknown "other" key is skipped.
         s.thresholds = {.smile = 0.05, .browEase = 0.95, .eyeEase = 0.05, .mouthEase = 0.05, .posture = 0.95};
       }},
      {"thresholds as a short array", R"({"thresholds": [0.4, 0.5]})",
       [](AppSettings& s) {
         s.thresholds.smile = 0.4;
         s.thresholds.browEase = 0.5;
       }},
      {"frequency and switches kept",
       R"({"frequency": "high", "sound": false, "onboarded": true, "preview": false, "mesh": false, "notify": true, "liveIcon": false, "waveStop": false})",
       [](AppSettings& s) {
         s.frequency = core::Frequency::high;
         s.sound = false;
         s.onboarded = true;
         s.preview = false;
         s.mesh = false;
         s.notify = true;
         s.liveIcon = false;
         s.waveStop = false;
       }},
      {"array form by position, knownGoals missing", R"(["demo", ["eyes"]])",
       [](AppSettings& s) {
         s.frequency = core::Frequency::demo;
         // knownGoals is missing from the array, so the four default known goals apply, and
         // posture and circle are added after eyes.
         s.goals = {RoutineId::eyes, RoutineId::posture, RoutineId::circle};
       }},
  };
  for (const NormalizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    AppSettings expected = default_settings();
    c.expect(expected);
    EXPECT_EQ(read_and_normalize(c.json), expected);
  }
}

TEST(Settings, ReadingKeepsValuesUntilNormalised) {
  // Reading alone fills the missing knownGoals but leaves fps 20 as read. Only normalize_settings
  // would reset it.
  const auto read = settings_from_json(nlohmann::json::parse(R"({"goals": ["face"], "fps": 20})"));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->knownGoals, default_known_goals());
  EXPECT_EQ(read->goals, std::vector{RoutineId::face});
  EXPECT_EQ(read->fps, 20u);
}

// Each refusal starts with the backticked path of the field, nested like `thresholds`: `smile`,
// followed by the fault. A whole top-level array longer than 15 elements is refused, and so is a
// thresholds array longer than 5.
TEST(Settings, RefusalsNameTheFault) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"fps": 15.0})", "`fps`: invalid type: floating point `15.0`, expected u32"},
      {R"({"fps": -5})", "`fps`: invalid value: integer `-5`, expected u32"},
      {R"({"fps": 4294967296})", "`fps`: invalid value: integer `4294967296`, expected u32"},
      {R"({"goals": ["stretch"]})",
       "`goals`: unknown variant `stretch`, expected one of `face`, `eyes`, `neck`, `voice`, `posture`, `circle`"},
      {R"({"frequency": "Medium"})", "`frequency`: unknown variant `Medium`, expected one of `demo`, `low`, `medium`, `high`"},
      {R"({"cameraLabel": null})", "`cameraLabel`: invalid type: null, expected a string"},
      {R"({"sound": 1})", "`sound`: invalid type: integer `1`, expected a boolean"},
      {R"({"thresholds": {"smile": null}})", "`thresholds`: `smile`: invalid type: null, expected f64"},
      {R"({"thresholds": [1, 2, 3, 4, 5, 6]})", "`thresholds`: invalid length 6, expected struct ScoreThresholds with 5 elements"},
      {R"("medium")", "invalid type: string \"medium\", expected struct AppSettings"},
      {R"([1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16])", "invalid length 16, expected struct AppSettings with 15 elements"},
  };
  for (const auto& [json, error] : cases) {
    const auto read = settings_from_json(nlohmann::json::parse(json));
    ASSERT_FALSE(read.has_value()) << json;
    EXPECT_EQ(read.error(), error);
  }
}

TEST(Settings, RoundTripThroughTheFile) {
  TempFolder folder;
  AppSettings settings = default_settings();
  settings.frequency = core::Frequency::low;
  settings.goals = {RoutineId::neck, RoutineId::voice};
  settings.fps = 30;
  settings.thresholds = {.smile = 0.1, .browEase = 0.25, .eyeEase = 0.9, .mouthEase = 0.33, .posture = 0.05};
  settings.onboarded = true;
  settings.notify = true;
  // The id and label hold a quote, a backslash, a newline and non-ASCII text, so the round trip
  // checks escaping both ways.
  settings.cameraId = "usb-\"cam\"\\1";
  settings.cameraLabel = "前面カメラ\n2";
  settings.language = "ko";
  ASSERT_TRUE(save_settings(folder.path(), settings));
  EXPECT_EQ(load_settings(folder.path()), settings);
  // A file that loads cleanly is never moved aside.
  EXPECT_FALSE(folder.exists("settings.json.bad"));
}

// The camera texts have a longest form in code points; a page's longer text is refused, an
// older file's is cut, never inside a character.
TEST(Settings, CameraTextsAreCheckedAndCutByCodePoints) {
  struct Case {
    std::string id;
    std::string label;
    std::string refusal;  // empty: within the limits
  };
  std::string label_128;
  // Each "カ" is 3 bytes, so a byte count would wrongly reject this 128-code-point label.
  for (int i = 0; i < 128; ++i) label_128 += "カ";  // 384 bytes, 128 code points
  std::string id_255;
  for (int i = 0; i < 255; ++i) id_255 += "é";  // 510 bytes, 255 code points
  const std::vector<Case> cases = {
      {"", "", ""},
      {id_255, label_128, ""},
      {std::string(255, 'x'), std::string(128, 'y'), ""},
      {id_255 + "x", "", "`cameraId`: invalid length 256, expected a text of at most 255 characters"},
      {"", label_128 + "😀", "`cameraLabel`: invalid length 129, expected a text of at most 128 characters"},
      {"", std::string(10'000'000, 'z'),
       "`cameraLabel`: invalid length 10000000, expected a text of at most 128 characters"},
  };
  for (const Case& test : cases) {
    AppSettings settings = default_settings();
    if (!test.id.empty()) settings.cameraId = test.id;
    settings.cameraLabel = test.label;
    const auto checked = check_text_limits(settings);
    EXPECT_EQ(checked.has_value(), test.refusal.empty()) << test.refusal;
    if (!checked) {
      EXPECT_EQ(checked.error(), test.refusal);
    }
  }

  AppSettings long_texts = default_settings();
  long_texts.cameraId = id_255 + "é!";
  long_texts.cameraLabel = label_128 + "😀😀";
  // cut_to_text_limits returns the names of the fields it shortened. Each field is cut at the last
  // whole code point within its limit, so the 4-byte emoji goes entirely.
  EXPECT_EQ(cut_to_text_limits(long_texts), (std::vector<std::string>{"cameraId", "cameraLabel"}));
  EXPECT_EQ(long_texts.cameraId, id_255);
  EXPECT_EQ(long_texts.cameraLabel, label_128);
  EXPECT_TRUE(check_text_limits(long_texts).has_value());
  // A second cut finds nothing to shorten, so it returns an empty list.
  EXPECT_TRUE(cut_to_text_limits(long_texts).empty());
}

TEST(Settings, AnOlderFileWithLongerTextsStillLoadsWithTheTextsCut) {
  TempFolder folder;
  std::string label;
  for (int i = 0; i < 200; ++i) label += "前";
  AppSettings stored = default_settings();
  stored.fps = 30;
  stored.cameraId = std::string(300, 'i');
  stored.cameraLabel = label;
  // save_settings accepts texts over the limits, which lets the test write a file that load must
  // cut.
  ASSERT_TRUE(save_settings(folder.path(), stored));

  core::set_diagnostics_enabled(true);
  ::testing::internal::CaptureStderr();
  // The diagnostic goes to stderr only while diagnostics are enabled, so the flag is switched on
  // just around this load.
  const AppSettings loaded = load_settings(folder.path());
  const std::string log = ::testing::internal::GetCapturedStderr();
  core::set_diagnostics_enabled(false);

  AppSettings expected = stored;
  // 300 'i' characters are cut to 255, and 200 "前" to 128. Cutting is not damage, so nothing is
  // moved to .bad.
  expected.cameraId = std::string(255, 'i');
  expected.cameraLabel.clear();
  for (int i = 0; i < 128; ++i) expected.cameraLabel += "前";
  EXPECT_EQ(loaded, expected);
  EXPECT_EQ(log, "[zuvo] settings.json: texts longer than allowed were cut: cameraId, cameraLabel\n");
  EXPECT_FALSE(folder.exists("settings.json.bad"));
}

TEST(Settings, NoFileGivesDefaultsAndCreatesNothing) {
  TempFolder folder;
  EXPECT_EQ(load_settings(folder.path()), default_settings());
  // Loading with no file neither writes defaults nor creates any file.
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(Settings, AnUnknownKeyIsNotWrittenBack) {
  TempFolder folder;
  folder.write("settings.json", R"({"fps": 10, "extra": true})");
  const AppSettings loaded = load_settings(folder.path());
  EXPECT_EQ(loaded.fps, 10u);
  ASSERT_TRUE(save_settings(folder.path(), loaded));
  // Unknown keys are dropped when read, so the next save leaves no trace of them.
  EXPECT_EQ(folder.read("settings.json")->find("extra"), std::string::npos);
}

// Each text fails either strict JSON parsing or the strict reading. The cases include trailing
// text, a comment, a repeated key at the top level or inside thresholds, a refused field value, a
// non-object root and text that is not valid UTF-8.
TEST(Settings, DamagedFileGivesDefaultsAndIsKeptAside) {
  const char* const damaged[] = {
      "",
      R"({"fps": 15} x)",
      "\xEF\xBB\xBF{\"fps\": 10}",
      R"({"fps": 15.0})",
      R"({"fps": -5})",
      R"({"goals": ["stretch"]})",
      R"({"cameraLabel": null})",
      R"({"fps": 10, "fps": 30})",
      R"({"thresholds": {"smile": 0.2, "smile": 0.4}})",
      R"({"fps": 10 /* comment */})",
      "{\"cameraLabel\": \"\xC3\x28\"}",
      "42",
  };
  for (const char* text : damaged) {
    SCOPED_TRACE(text);
    TempFolder folder;
    // An older .bad file exists first, so the check shows that the newly damaged text replaces it.
    folder.write("settings.json.bad", "an older damaged file");
    folder.write("settings.json", text);
    EXPECT_EQ(load_settings(folder.path()), default_settings());
    // The damaged file is moved, not copied, and the next load finds no settings.json.
    EXPECT_FALSE(folder.exists("settings.json"));
    EXPECT_EQ(folder.read("settings.json.bad"), std::string(text));
  }
}

TEST(Settings, UnreadableFileIsKeptAsideWithADiagnostic) {
  TempFolder folder;
  // A folder at the file's path makes the read fail in a way parsing never sees. It still follows
  // the damaged-file path.
  std::filesystem::create_directory(folder.path() / "settings.json");  // exists, cannot be read as a file
  core::set_diagnostics_enabled(true);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(load_settings(folder.path()), default_settings());
  const std::string log = ::testing::internal::GetCapturedStderr();
  core::set_diagnostics_enabled(false);
  EXPECT_TRUE(log.starts_with("[zuvo] damaged ")) << log;
  EXPECT_NE(log.find("settings.json.bad"), std::string::npos) << log;
  // The folder itself is moved aside, which frees settings.json for the save that follows.
  EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "settings.json.bad"));
  EXPECT_TRUE(save_settings(folder.path(), default_settings()));
}

TEST(Settings, FailedSaveLeavesThePreviousFile) {
  TempFolder folder;
  AppSettings first = default_settings();
  first.fps = 5;
  ASSERT_TRUE(save_settings(folder.path(), first));
  // A folder in the way of settings.json.tmp makes the save fail before settings.json is touched.
  std::filesystem::create_directory(folder.path() / "settings.json.tmp");  // the temporary file cannot be made
  AppSettings second = first;
  second.fps = 30;
  EXPECT_FALSE(save_settings(folder.path(), second));
  // The earlier file, with fps 5, still loads, so a failed save never leaves a partly written
  // settings.json.
  EXPECT_EQ(load_settings(folder.path()), first);

  TempFolder other;
  other.write("file", "");
  // The data folder would have to be created under a regular file, so the save reports failure.
  EXPECT_FALSE(save_settings(other.path() / "file", first)) << "the data folder cannot be created under a file";
}

// Each thread changes the live settings and then saves. Whatever the interleaving, the
// save that runs last must write the last change, because it reads the live value under
// the file lock.
TEST(Settings, OverlappingSavesEndWithTheNewestSettings) {
  TempFolder folder;
  std::mutex live_lock;
  AppSettings live = default_settings();
  // changes is only read and changed under live_lock, so the numbering runs from 1 to 90 with no
  // gaps.
  std::uint32_t changes = 0;
  // Copies the live settings under their lock. save_current_settings calls this while holding the
  // file lock, so the copy is taken as late as possible.
  const auto current = [&] {
    const std::lock_guard guard(live_lock);
    return live;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 15; ++i) {
        {
          const std::lock_guard guard(live_lock);
          live.cameraLabel = "change " + std::to_string(++changes);
        }
        ASSERT_TRUE(save_current_settings(folder.path(), current));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // 6 threads times 15 changes makes 90, so the last write must carry "change 90".
  EXPECT_EQ(load_settings(folder.path()).cameraLabel, "change 90");
  EXPECT_FALSE(folder.exists("settings.json.tmp"));
}

}  // namespace
}  // namespace zuvo::runtime
