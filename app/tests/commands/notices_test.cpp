/*
 * Tests for finding the third-party notices. A list of folders is searched in order for the
 * notices file, and the first copy that is valid UTF-8 is returned byte for byte. When no copy can
 * be used, the failure is reported in the page's language.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "commands/notices.h"
#include "support/test_state.h"
#include "zuvo/core/translation.h"

namespace zuvo::app {
namespace {

void write(const std::filesystem::path& folder, const std::string& text) {
  // Binary mode keeps the \r\n below exactly as written.
  std::ofstream(folder / kNoticesFileName, std::ios::binary) << text;
}

TEST(Notices, TheFirstReadableCopyWinsExactlyAsRead) {
  testing::TempFolder first, second, third;
  write(second.path(), "second\r\nnotices\n");
  write(third.path(), "third");
  const std::vector<std::filesystem::path> folders = {first.path(), second.path(), third.path()};
  // The first folder has no file, so the second one wins with its line ends unchanged; once the
  // first folder has a file, the first one wins.
  EXPECT_EQ(read_notices(folders), "second\r\nnotices\n");

  write(first.path(), "first");
  EXPECT_EQ(read_notices(folders), "first");
}

TEST(Notices, SkipsCopiesThatAreNotUtf8AndFailsWithoutAny) {
  testing::TempFolder broken, good, empty;
  write(broken.path(), "bad \xff\xfe bytes");
  write(good.path(), "good");
  EXPECT_EQ(read_notices(std::vector{broken.path(), good.path()}), "good");
  EXPECT_FALSE(read_notices(std::vector{broken.path(), empty.path()}));
  EXPECT_FALSE(read_notices(std::vector<std::filesystem::path>{}));

  const auto missing = std::vector{broken.path(), empty.path()};
  // With no usable copy, the error is kNoticesUnreadable itself in Japanese and its translation in
  // English.
  EXPECT_EQ(notices_or_failure(missing, core::Language::ja).error(), kNoticesUnreadable);
  EXPECT_EQ(notices_or_failure(missing, core::Language::en).error(), core::translate(core::Language::en, kNoticesUnreadable));
  EXPECT_NE(notices_or_failure(missing, core::Language::en).error(), kNoticesUnreadable);
  EXPECT_EQ(notices_or_failure(std::vector{good.path()}, core::Language::en), "good");
}

TEST(Notices, LooksBesideTheExecutableFirstThenInstalledThenBuilt) {
  // The folder beside the executable comes first, then the installed share/zuvo folder, then the
  // build's folder. Without an executable path, only the last two remain.
  const auto folders = notices_folders(std::filesystem::path("/opt/zuvo/bin"));
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[0], "/opt/zuvo/bin");
  EXPECT_TRUE(folders[1].string().ends_with("share/zuvo")) << folders[1];
  EXPECT_EQ(notices_folders(std::nullopt).size(), 2u);
}

TEST(Notices, TheBuiltFileNamesTheModelsAndOnnxRuntimeWithTheirLicences) {
  // The last folder is the build's folder, which holds the notices file that the build writes.
  const auto text = read_notices(std::vector{std::filesystem::path(notices_folders(std::nullopt).back())});
  ASSERT_TRUE(text) << "the build writes THIRD-PARTY-NOTICES.txt";
  for (const char* needle : {"Face models", "Apache License", "Version 2.0", "ONNX Runtime", "MIT License",
                             "Copyright (c) Microsoft Corporation", "nlohmann"}) {
    EXPECT_NE(text->find(needle), std::string::npos) << needle;
  }
}

}  // namespace
}  // namespace zuvo::app
