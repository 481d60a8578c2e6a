// Comparison of a produced text with the expected text kept beside the tests. On a
// difference the produced text is written into the build folder, so that it can be compared
// with the expected file (and copied over it when the change was meant).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace zuvo::testing {

inline void expect_golden_text(const std::string& produced, const std::filesystem::path& expected_file) {
  std::ifstream in(expected_file, std::ios::binary);
  ASSERT_TRUE(in) << "no expected text at " << expected_file;
  const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (produced == expected) return;
  const std::filesystem::path actual =
      std::filesystem::path(ZUVO_TEST_BINARY_DIR) / (expected_file.filename().string() + ".actual");
  std::ofstream(actual, std::ios::binary) << produced;
  std::istringstream produced_lines(produced);
  std::istringstream expected_lines(expected);
  std::string produced_line;
  std::string expected_line;
  for (int line = 1;; ++line) {
    const bool more_produced = static_cast<bool>(std::getline(produced_lines, produced_line));
    const bool more_expected = static_cast<bool>(std::getline(expected_lines, expected_line));
    if (!more_produced && !more_expected) break;
    if (more_produced != more_expected || produced_line != expected_line) {
      ADD_FAILURE() << expected_file.filename() << " differs first at line " << line << "\n  expected: "
                    << (more_expected ? expected_line.substr(0, 400) : "(end)")
                    << "\n  produced: " << (more_produced ? produced_line.substr(0, 400) : "(end)")
                    << "\n  whole text produced: " << actual;
      return;
    }
  }
  ADD_FAILURE() << expected_file.filename() << " differs (line ends?); produced: " << actual;
}

}  // namespace zuvo::testing
