/*
 * Exercises the storage helpers and the code built on them: reading and atomically replacing
 * stored files, the modes given to new files and folders, setting aside damaged files, the pretty
 * and strict JSON writers and readers, enum name conversion and the diagnostic log line. Each test
 * works in its own TempFolder, so no test sees another's files. The permissions test sets the
 * process umask and puts it back, and the diagnostics test switches the process-wide flag and
 * leaves it off. The last test forks a child that saves in a loop, kills it at a random moment,
 * and checks that every file left behind still loads strictly.
 */
#include "zuvo/core/stored_file.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <nlohmann/json.hpp>

#include "zuvo/core/diagnostics.h"
#include "zuvo/runtime/baselines.h"
#include "zuvo/runtime/enum_names.h"
#include "zuvo/runtime/json_reading.h"
#include "zuvo/runtime/settings.h"
#include "zuvo/testing/temp_folder.h"

namespace zuvo::runtime {

using core::log_diagnostic;
using core::read_stored_file;
using core::replace_stored_file;
using core::set_aside_damaged_file;
using core::pretty_json;
namespace {

using zuvo::testing::TempFolder;

// The result has two layers. An empty outer value means the file could not be read. An outer value
// holding an empty inner one means the file does not exist.
TEST(StoredFile, ReadTellsMissingFromUnreadable) {
  TempFolder folder;
  const auto missing = read_stored_file(folder.path(), "none.json");
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());

  // A directory under the file's name exists but cannot be read as a file, so it counts as
  // unreadable, not missing.
  std::filesystem::create_directory(folder.path() / "dir.json");
  EXPECT_FALSE(read_stored_file(folder.path(), "dir.json").has_value());

  // The length argument keeps the NUL byte. Without it the string would end after "a", so this
  // checks that content is read by size and not as C text.
  folder.write("x.json", std::string("a\0b", 3));
  const auto read = read_stored_file(folder.path(), "x.json");
  ASSERT_TRUE(read.has_value() && read->has_value());
  EXPECT_EQ(**read, std::string("a\0b", 3));
}

// The leftover temporary file is longer than either new content. If replace reused it without
// truncating, old trailing bytes would survive, and the exact "second" check would catch that.
TEST(StoredFile, ReplaceWritesTheWholeContentAndLeavesNoTemporaryFile) {
  TempFolder folder;
  folder.write("x.json.tmp", "left over from a crash, longer than the new content");
  ASSERT_TRUE(replace_stored_file(folder.path(), "x.json", "first").has_value());
  // Replace also takes a callable that produces the content, not only a ready string.
  ASSERT_TRUE(replace_stored_file(folder.path(), "x.json", [] { return std::string("second"); }).has_value());
  EXPECT_EQ(folder.read("x.json"), "second");
  // After success the temporary name is gone, so the temporary was moved into place rather than
  // copied.
  EXPECT_FALSE(folder.exists("x.json.tmp"));
}

TEST(StoredFile, OnlyTheUserMayReadWhatIsStored) {
  namespace fs = std::filesystem;
  using fs::perms;
  // In octal these are 0700 for a created folder, 0600 for a stored file, 0755 for a user-made
  // folder and 0644 for an older file.
  constexpr perms kFolder = perms::owner_all;
  constexpr perms kFile = perms::owner_read | perms::owner_write;
  constexpr perms kShared = perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
                            perms::others_exec;
  constexpr perms kSharedFile = perms::owner_read | perms::owner_write | perms::group_read | perms::others_read;
  struct Case {
    const char* name;
    bool folder_exists;         // made beforehand by the user, 0755
    bool old_file;              // a file saved before, 0644
    bool left_temporary_file;   // "<name>.tmp" from a crash, 0644
    perms folder_after;
  };
  const Case cases[] = {
      {"new_folder_and_its_parent", false, false, false, kFolder},
      {"the_users_own_folder_keeps_its_mode", true, false, false, kShared},
      {"an_older_readable_file", true, true, false, kShared},
      {"a_readable_temporary_file", true, false, true, kShared},
  };
  // Under a permissive umask, as many desktops have.
  const mode_t umask_before = ::umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder scratch;
    const fs::path parent = scratch.path() / "share";
    const fs::path folder = parent / "zuvo";
    if (c.folder_exists) {
      fs::create_directories(folder);
      fs::permissions(folder, kShared);
    }
    // Whichever of the older file and the leftover temporary the case asks for is written with
    // mode 0644. The stored file must still end up 0600, so replace must not inherit either file's
    // mode.
    for (const auto& [wanted, name] : {std::pair{c.old_file, "x.json"}, {c.left_temporary_file, "x.json.tmp"}}) {
      if (!wanted) continue;
      std::ofstream(folder / name) << "old";
      fs::permissions(folder / name, kSharedFile);
    }
    ASSERT_TRUE(replace_stored_file(folder, "x.json", "new").has_value());
    const auto mode_of = [](const fs::path& path) { return fs::status(path).permissions() & perms::all; };
    EXPECT_EQ(mode_of(folder / "x.json"), kFile);
    // A folder the user made keeps 0755. Only folders that replace creates get 0700, and that
    // includes the parent it creates along the way.
    EXPECT_EQ(mode_of(folder), c.folder_after);
    if (!c.folder_exists) {
      EXPECT_EQ(mode_of(parent), kFolder);
    }
  }
  ::umask(umask_before);
}

TEST(StoredFile, FailedReplaceSaysWhichStepFailed) {
  TempFolder folder;
  folder.write("x.json", "old");
  // A directory at the temporary path makes the first step fail. The rename never runs, so the old
  // content must survive.
  std::filesystem::create_directory(folder.path() / "x.json.tmp");
  const auto failed = replace_stored_file(folder.path(), "x.json", "new");
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().starts_with("cannot create ")) << failed.error();
  EXPECT_EQ(folder.read("x.json"), "old");
}

TEST(StoredFile, DamagedFileIsRenamedOverAnOlderBadFile) {
  TempFolder folder;
  folder.write("x.json", "new damage");
  folder.write("x.json.bad", "old damage");
  // An older .bad file is overwritten rather than blocking the move. A second call on a file that
  // is already gone still reports success.
  EXPECT_TRUE(set_aside_damaged_file(folder.path(), "x.json", "test"));
  EXPECT_FALSE(folder.exists("x.json"));
  EXPECT_EQ(folder.read("x.json.bad"), "new damage");
  EXPECT_TRUE(set_aside_damaged_file(folder.path(), "x.json", "already gone"));
}

// Insertion order is kept, empty containers stay on one line, NaN becomes null, and the newline is
// escaped while the 0x7f byte is written as is.
TEST(StoredFile, PrettyJsonLayout) {
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  value["b"] = nlohmann::ordered_json::array();
  value["a"] = nlohmann::ordered_json::object();
  value["nan"] = std::nan("");
  value["text"] = "é\"\\\n\x7f";
  value["list"] = {1, 0.3};
  EXPECT_EQ(pretty_json(value),
            "{\n  \"b\": [],\n  \"a\": {},\n  \"nan\": null,\n  \"text\": \"é\\\"\\\\\\n\x7f\",\n  \"list\": [\n    1,\n"
            "    0.3\n  ]\n}");
  // A plain nlohmann::json keeps its keys sorted, so "a" is written before "b" whatever order the
  // text had.
  EXPECT_EQ(pretty_json(nlohmann::json::parse(R"({"b": 1, "a": 2})")), "{\n  \"a\": 2,\n  \"b\": 1\n}");
  EXPECT_EQ(pretty_json(nlohmann::json("\xff")), "\"\xEF\xBF\xBD\"") << "invalid UTF-8 is replaced, not thrown";
}

TEST(StrictJson, RefusesWhatIsNotExactlyOneValue) {
  // The refused inputs are: empty, blank, two values, trailing text, a leading byte-order mark, a
  // comment, a trailing comma, a number outside double range, and a malformed string.
  for (const char* text : {"", " ", "{} {}", "{}x", "\xEF\xBB\xBF{}", "{} // c", "{\"a\": 1,}", "[1e400]", "\"\xC3\""}) {
    EXPECT_FALSE(parse_strict_json(text).has_value()) << text;
  }
  const auto bom = parse_strict_json("\xEF\xBB\xBF{}");
  EXPECT_EQ(bom.error(), "byte-order mark before the JSON value");
  const auto trailing = parse_strict_json("{} x");
  // In "{} x" the x sits at 1-based column 4: { is 1, } is 2, the space is 3.
  EXPECT_TRUE(trailing.error().starts_with("parse error at line 1, column 4")) << trailing.error();
  // Whitespace around the single value is allowed, including CR LF and tabs.
  const auto spaced = parse_strict_json(" \n{\"a\": [1, 2.5, null]}\r\n\t ");
  ASSERT_TRUE(spaced.has_value());
  EXPECT_EQ(spaced->value.dump(), R"({"a":[1,2.5,null]})");
}

TEST(StrictJson, ReportsRepeatedKeysWithTheirEntry) {
  const auto parsed = parse_strict_json(R"({
    "a": {"x": 1, "x": 2},
    "b": {"y": [{"z": 1, "z": 1}]},
    "c": {"x": 1, "x": 2},
    "c": {"x": 3},
    "d": 1,
    "d": 2
  })");
  ASSERT_TRUE(parsed.has_value());
  // A repeat is reported with the top-level key it lies under, at any depth: z inside b.y[0]
  // reports "b". A repeat at the top level, or under an array root, has no entry. The repeated x
  // inside the first "c" is not listed; only the repeat of "c" itself is.
  const std::vector<RepeatedKey> expected = {{"x", "a"}, {"z", "b"}, {"c", std::nullopt}, {"d", std::nullopt}};
  EXPECT_EQ(parsed->repeated_keys, expected);
  EXPECT_EQ(parsed->value["c"]["x"], 3) << "the later value counts";
  EXPECT_EQ(parsed->value["d"], 2);

  const auto in_array = parse_strict_json(R"([{"k": 1, "k": 2}])");
  ASSERT_TRUE(in_array.has_value());
  EXPECT_EQ(in_array->repeated_keys, (std::vector<RepeatedKey>{{"k", std::nullopt}}));
}

// The names are exact and case-sensitive. The loop round-trips every Pose name through read_enum
// and enum_text.
TEST(EnumNames, WriteAndReadEveryName) {
  EXPECT_EQ(enum_text(core::PostureIssue::up), "up");
  EXPECT_EQ(enum_text(core::Pose::vowelA), "vowelA");
  EXPECT_EQ(enum_text(core::NudgeId::lowBlink), "lowBlink");
  EXPECT_EQ(enum_text(core::Level::unproven), "unproven");
  for (const std::string_view name : EnumNames<core::Pose>::texts) {
    const auto pose = read_enum<core::Pose>(nlohmann::json(name));
    ASSERT_TRUE(pose.has_value()) << name;
    EXPECT_EQ(enum_text(*pose), name);
  }
  // An object with a single key and a null value is read as that unit variant.
  EXPECT_EQ(read_enum<core::RoutineId>(nlohmann::json::parse(R"({"circle": null})")), core::RoutineId::circle);
}

TEST(EnumNames, Refusals) {
  // Each refusal gives its own message: wrong case, unknown name, a non-null payload, more than
  // one key, and a value that is neither string nor object.
  const std::pair<const char*, const char*> cases[] = {
      {R"("Face")", "unknown variant `Face`, expected one of `face`, `eyes`, `neck`, `voice`, `posture`, `circle`"},
      {R"({"stretch": null})",
       "unknown variant `stretch`, expected one of `face`, `eyes`, `neck`, `voice`, `posture`, `circle`"},
      {R"({"circle": 1})", "invalid type: integer `1`, expected unit variant"},
      {R"({"circle": null, "face": null})", "invalid value: map with 2 keys, expected map with a single key"},
      {"3", "invalid type: integer `3`, expected a variant name"},
  };
  for (const auto& [json, error] : cases) {
    const auto read = read_enum<core::RoutineId>(nlohmann::json::parse(json));
    ASSERT_FALSE(read.has_value()) << json;
    EXPECT_EQ(read.error(), error);
  }
}

// The enabled flag is process-wide, so the test switches it off at the end to keep later tests
// quiet.
TEST(Diagnostics, OneEscapedLineOnlyWhenEnabled) {
  core::set_diagnostics_enabled(false);
  ::testing::internal::CaptureStderr();
  log_diagnostic("quiet");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  core::set_diagnostics_enabled(true);
  ::testing::internal::CaptureStderr();
  log_diagnostic("two\nlines\x1b[31m\ttab");
  // Newline, the escape byte and tab are written escaped, so one call gives exactly one stderr
  // line with the "[zuvo] " prefix.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[zuvo] two\\nlines\\x1b[31m\\ttab\n");
  core::set_diagnostics_enabled(false);
}

// A child saves settings and baselines in a loop and is killed at a random moment. Every
// file left behind must load without being taken for damaged.
TEST(StoredFileCrash, KilledSavesNeverLeaveADamagedFile) {
  TempFolder folder;
  // A fixed seed makes the kill delays the same on every run, so a failing round can be repeated.
  std::mt19937 random(20261216);
  // A save with its two fsyncs takes a few milliseconds; the kills spread over several
  // saves so that they land in every step of one.
  std::uniform_int_distribution<int> delay_us(500, 40000);
  int rounds_with_files = 0;
  for (int round = 0; round < 50; ++round) {
    // The child says when its first pair of saves is done, so that on a busy machine the
    // kill still falls among saves that replace files, not before the first one.
    int first_saves[2];
    ASSERT_EQ(::pipe(first_saves), 0);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    // The child loops forever and never returns into the test runner. Only the SIGKILL ends it.
    if (child == 0) {
      ::close(first_saves[0]);
      for (std::uint32_t i = 0;; ++i) {
        AppSettings settings = default_settings();
        // The label grows from 100 to 5500 characters and back (100 + 6 * 900), so saves alternate
        // between growing and shrinking the file.
        settings.cameraLabel = std::string(100 + (i % 7) * 900, static_cast<char>('a' + i % 26));
        settings.fps = (i % 2) != 0 ? 5 : 30;
        save_settings(folder.path(), settings);
        BaselineMap baselines;
        // Every save holds between 1 and 40 baselines, because s runs from 0 to i % 40 inclusive.
        // The file is never empty of entries.
        for (std::uint32_t s = 0; s <= i % 40; ++s) {
          core::Baseline baseline;
          baseline.frames = i;
          baseline.at = 1765800000000 + s;
          baselines["camera " + std::to_string(s)] = baseline;
        }
        save_baselines(folder.path(), baselines);
        if (i == 0) {
          [[maybe_unused]] const ssize_t said = ::write(first_saves[1], "s", 1);
          ::close(first_saves[1]);
        }
      }
    }
    ::close(first_saves[1]);
    // The parent closed its write end just before this. If the child dies before writing, read
    // sees end of file instead of waiting for the whole minute.
    pollfd said{first_saves[0], POLLIN, 0};
    char byte = 0;
    const bool first_saves_done = ::poll(&said, 1, 60'000) == 1 && ::read(first_saves[0], &byte, 1) == 1;
    ::close(first_saves[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The check comes after the kill and waitpid, so a failed round does not leave the child
    // running.
    ASSERT_TRUE(first_saves_done) << "the child made no save within a minute";

    SCOPED_TRACE("round " + std::to_string(round));
    // A half-written file would fail strict parsing, so any file that exists must parse.
    for (const std::string_view name : {"settings.json", "baselines.json"}) {
      const auto text = folder.read(name);
      if (!text) continue;
      const auto parsed = parse_strict_json(*text);
      ASSERT_TRUE(parsed.has_value()) << name << ": " << parsed.error();
    }
    if (folder.exists("settings.json")) {
      // The settings file must also convert to settings, not merely be valid JSON.
      const auto settings = settings_from_json(parse_strict_json(*folder.read("settings.json"))->value);
      ASSERT_TRUE(settings.has_value());
    }
    if (folder.exists("settings.json") && folder.exists("baselines.json")) ++rounds_with_files;
    // load_baselines would move a file it judged damaged to .bad, which the next checks catch. A
    // loaded file can never be empty, because every save held at least one entry.
    const BaselineMap loaded = load_baselines(folder.path());
    EXPECT_FALSE(folder.exists("settings.json.bad"));
    EXPECT_FALSE(folder.exists("baselines.json.bad"));
    if (folder.exists("baselines.json")) {
      EXPECT_FALSE(loaded.empty());
    }
  }
  // More than half the rounds must end with both files present. Otherwise the kills mostly landed
  // before any replace had happened.
  EXPECT_GT(rounds_with_files, 25) << "the kills came too early to test anything";
}

}  // namespace
}  // namespace zuvo::runtime
