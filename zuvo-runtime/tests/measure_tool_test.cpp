// zuvo-measure as a program: the first line it prints names the recorded-frame source the
// way the app names it, in the language asked for.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/recorded_folder.h"
#include "zuvo/testing/temp_folder.h"

namespace zuvo::runtime {
namespace {

// Everything the program writes on standard output.
std::string run_program(const std::vector<std::string>& args) {
  std::string command = "'" ZUVO_TEST_BINARY_DIR "/zuvo-measure'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  command += " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string out;
  std::array<char, 4096> chunk{};
  while (const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), pipe)) out.append(chunk.data(), got);
  ::pclose(pipe);
  return out;
}

TEST(MeasureTool, NamesARecordedFolderInTheLanguageAsked) {
  zuvo::testing::TempFolder temp;
  const std::filesystem::path frames = temp.path() / "frames";
  // One grey frame: the source opens and the run starts whether or not it shows a face.
  const testing::RgbaImage grey{std::vector<std::uint8_t>(16 * 16 * 4, 128), 16, 16};
  ASSERT_TRUE(testing::write_recorded_folder(frames, std::span(&grey, 1)));

  struct Case {
    const char* lang;
    std::string label;
  };
  const Case cases[] = {
      {"ja", "連続画像（" + frames.string() + "）"},
      {"en", "Recorded frames (" + frames.string() + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    const std::string out = run_program({"--json", "--lang", c.lang, "--frames", frames.string(), "--seconds", "0",
                                         "--data", (temp.path() / "data").string()});
    const std::string first_line = out.substr(0, out.find('\n'));
    const auto line = nlohmann::json::parse(first_line, nullptr, false);
    ASSERT_TRUE(line.is_object()) << out;
    EXPECT_EQ(line.value("event", ""), "started") << out;
    EXPECT_EQ(line["payload"]["source"]["label"], c.label) << out;
  }
}

}  // namespace
}  // namespace zuvo::runtime
