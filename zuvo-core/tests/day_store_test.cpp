#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "zuvo/core/day_store.h"
#include "zuvo/core/diagnostics.h"
#include "zuvo/testing/temp_folder.h"

namespace zuvo::core {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class FileDayStoreTest : public ::testing::Test {
 protected:
  zuvo::testing::TempFolder folder_;
  const fs::path root_ = folder_.path();
  const fs::path days_ = root_ / "data" / "days";
};

TEST_F(FileDayStoreTest, OnlyAMissingFileMeansNoDay) {
  FileDayStore store(days_);
  const auto missing_folder = store.load("2026-12-15");
  ASSERT_TRUE(missing_folder.has_value());
  EXPECT_FALSE(missing_folder->has_value());

  fs::create_directories(days_);
  write_file(days_ / "2026-12-14.json", "{\"minutes\":{\"1\":\xC3\x28}}");
  EXPECT_FALSE(store.load("2026-12-14").has_value()) << "bytes that are not UTF-8 are a damaged file";

  fs::create_directories(days_ / "2026-12-13.json");
  EXPECT_FALSE(store.load("2026-12-13").has_value()) << "a folder in the file's place is unreadable";
}

TEST_F(FileDayStoreTest, SavesReplacesAndLoadsBackWithoutLeavingTheTemporaryFile) {
  FileDayStore store(days_);
  ASSERT_TRUE(store.save("2026-12-15", "{\"minutes\":{}}"));
  ASSERT_TRUE(store.save("2026-12-15", "{\"nudges\":[]}"));
  const auto loaded = store.load("2026-12-15");
  ASSERT_TRUE(loaded.has_value());
  ASSERT_TRUE(loaded->has_value());
  EXPECT_EQ(**loaded, "{\"nudges\":[]}");
  EXPECT_FALSE(fs::exists(days_ / "2026-12-15.json.tmp"));
  EXPECT_EQ(read_file(days_ / "2026-12-15.json"), "{\"nudges\":[]}");
}

// Day files say when the user sat at the computer and how they looked: no other account
// may read them, whatever the umask.
TEST_F(FileDayStoreTest, TheDataFolderDaysAndDayFilesAreTheUsersAlone) {
  const mode_t umask_before = ::umask(022);
  FileDayStore store(days_);
  const bool saved = store.save("2026-12-15", "{}");
  ::umask(umask_before);
  ASSERT_TRUE(saved);
  const auto mode_of = [](const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; };
  EXPECT_EQ(mode_of(root_ / "data"), fs::perms::owner_all);
  EXPECT_EQ(mode_of(days_), fs::perms::owner_all);
  EXPECT_EQ(mode_of(days_ / "2026-12-15.json"), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(FileDayStoreTest, AFailedSaveKeepsTheOldFileAndSaysSo) {
  FileDayStore store(days_);
  ASSERT_TRUE(store.save("2026-12-15", "old"));
  // A folder where the temporary file should go makes the write fail.
  fs::create_directories(days_ / "2026-12-15.json.tmp");
  core::set_diagnostics_enabled(true);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(store.save("2026-12-15", "new"));
  const std::string log = ::testing::internal::GetCapturedStderr();
  core::set_diagnostics_enabled(false);
  EXPECT_EQ(read_file(days_ / "2026-12-15.json"), "old");
  EXPECT_TRUE(log.starts_with("[zuvo] ")) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;

  FileDayStore blocked(root_ / "file-not-folder" / "days");
  write_file(root_ / "file-not-folder", "x");
  EXPECT_FALSE(blocked.save("2026-12-15", "new"));
}

TEST_F(FileDayStoreTest, RemoveReportsWhetherTheFileIsGone) {
  FileDayStore store(days_);
  EXPECT_TRUE(store.remove("2026-12-15")) << "nothing to remove counts as removed";
  ASSERT_TRUE(store.save("2026-12-15", "{}"));
  EXPECT_TRUE(store.remove("2026-12-15"));
  EXPECT_FALSE(fs::exists(days_ / "2026-12-15.json"));

  fs::create_directories(days_ / "2026-12-16.json" / "inside");
  EXPECT_FALSE(store.remove("2026-12-16"));
}

TEST_F(FileDayStoreTest, SetAsideKeepsTheDamagedFileAsBadReplacingAnOlderOne) {
  FileDayStore store(days_);
  EXPECT_TRUE(store.set_aside("2026-12-15")) << "nothing there: nothing to keep";
  fs::create_directories(days_);
  write_file(days_ / "2026-12-15.json.bad", "older damage");
  write_file(days_ / "2026-12-15.json", "new damage");
  core::set_diagnostics_enabled(true);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(store.set_aside("2026-12-15"));
  const std::string log = ::testing::internal::GetCapturedStderr();
  core::set_diagnostics_enabled(false);
  EXPECT_FALSE(fs::exists(days_ / "2026-12-15.json"));
  EXPECT_EQ(read_file(days_ / "2026-12-15.json.bad"), "new damage");
  EXPECT_TRUE(log.starts_with("[zuvo] ")) << log;
}

TEST_F(FileDayStoreTest, WritesNothingWithoutZuvoLog) {
  core::set_diagnostics_enabled(false);
  FileDayStore store(days_);
  fs::create_directories(days_ / "2026-12-16.json" / "inside");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(store.remove("2026-12-16"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(FileDayStoreTest, RefusesKeysThatAreNotDayKeys) {
  FileDayStore store(days_);
  for (const char* key : {"", "../2026-12-15", "2026/12/15", "a.json", "2026-12-15\n"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(store.save(key, "{}"));
    EXPECT_FALSE(store.load(key).has_value());
    EXPECT_FALSE(store.remove(key));
  }
  EXPECT_FALSE(fs::exists(root_ / "data" / "2026-12-15.json"));
}

}  // namespace
}  // namespace zuvo::core
