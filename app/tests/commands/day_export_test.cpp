/*
 * Tests for writing one day's exported record into the downloads folder. The file name comes from
 * the record's "day" text and the content is pretty-printed JSON. The file is written under a
 * temporary name and then renamed into place, and the temporary file is never left behind, whether
 * the write succeeds or fails.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "commands/day_export.h"
#include "support/session_fixture.h"
#include "support/test_state.h"
#include "zuvo/core/day_views.h"

namespace zuvo::app {
namespace {

using testing::kTestMorningMs;

// Reads the whole file as raw bytes, so the comparison below sees the line ends exactly as they
// were written.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

nlohmann::json morning_export() {
  core::Session session = testing::test_session(std::make_shared<testing::DayFilesInMemory>());
  session.timeline.roll_day(kTestMorningMs);
  session.timeline.log_nudge(kTestMorningMs + 1000, core::NudgeId::tooClose);
  session.timeline.log_exercise(kTestMorningMs + 2000, 15'420.4, core::RoutineId::face);
  return core::today_export_value(session.timeline, kTestMorningMs + 3000);
}

TEST(DayExport, WritesTheDayRecordPrettyPrintedUnderItsDayName) {
  testing::TempFolder downloads;
  const auto name = write_day_export(downloads.path(), morning_export());
  ASSERT_TRUE(name) << name.error();
  EXPECT_EQ(*name, "zuvo-2026-12-15.json");
  // Keys come out sorted, indented by two spaces, with no final newline. The exercise length is
  // held as whole milliseconds, so 15'420.4 reads 15420, and each t is its logged time, one second
  // apart.
  EXPECT_EQ(read_file(downloads.path() / *name),
            "{\n"
            "  \"day\": \"2026-12-15\",\n"
            "  \"exercises\": [\n"
            "    {\n"
            "      \"ms\": 15420,\n"
            "      \"routine\": \"face\",\n"
            "      \"t\": 1797328802000\n"
            "    }\n"
            "  ],\n"
            "  \"minutes\": {},\n"
            "  \"nudges\": [\n"
            "    {\n"
            "      \"id\": \"tooClose\",\n"
            "      \"t\": 1797328801000\n"
            "    }\n"
            "  ]\n"
            "}");
  EXPECT_FALSE(std::filesystem::exists(downloads.path() / (*name + ".tmp")));
}

TEST(DayExport, ReplacesAnEarlierExportOfTheSameDay) {
  testing::TempFolder downloads;
  std::ofstream(downloads.path() / "zuvo-2026-12-15.json") << "old";
  ASSERT_TRUE(write_day_export(downloads.path(), morning_export()));
  EXPECT_TRUE(read_file(downloads.path() / "zuvo-2026-12-15.json").starts_with("{\n  \"day\""));
}

TEST(DayExport, FailuresSayWhatWentWrong) {
  // Having no folder and having an empty path both count as having no downloads folder.
  EXPECT_EQ(write_day_export(std::nullopt, morning_export()).error(), kNoDownloadsFolder);
  EXPECT_EQ(write_day_export(std::filesystem::path(), morning_export()).error(), kNoDownloadsFolder);

  testing::TempFolder scratch;
  const std::filesystem::path not_a_folder = scratch.path() / "file";
  // A plain file stands where the folder should be, so writing inside it fails. The error keeps
  // the kExportFailed prefix and adds the cause after it.
  std::ofstream(not_a_folder) << "x";
  const auto failed = write_day_export(not_a_folder, morning_export());
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with(kExportFailed)) << failed.error();
  EXPECT_GT(failed.error().size(), kExportFailed.size());

  testing::TempFolder occupied;  // the name is taken by a folder: the rename fails
  // A non-empty folder already holds the export's name; after the failed rename the temporary file
  // must be gone as well.
  std::filesystem::create_directories(occupied.path() / "zuvo-2026-12-15.json" / "inside");
  const auto blocked = write_day_export(occupied.path(), morning_export());
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().starts_with(kExportFailed)) << blocked.error();
  EXPECT_FALSE(std::filesystem::exists(occupied.path() / "zuvo-2026-12-15.json.tmp"));
}

TEST(DayExport, NameFallsBackToTodayWithoutADayText) {
  // A "day" that is not text, or a record that is not an object, gives the fallback name.
  EXPECT_EQ(export_file_name(nlohmann::json::parse(R"({"day":5})")), "zuvo-today.json");
  EXPECT_EQ(export_file_name(nlohmann::json::parse(R"([1])")), "zuvo-today.json");
}

}  // namespace
}  // namespace zuvo::app
