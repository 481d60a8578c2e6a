#include "zuvo/core/utf8.h"

#include <gtest/gtest.h>

namespace zuvo::core {
namespace {

TEST(Utf8, TellsWellFormedTextFromEverythingElse) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ASCII", true},
      {"顔を探しています…", true},
      {"\xF0\x9F\x98\x80", true},          // U+1F600, four bytes
      {"\xF4\x8F\xBF\xBF", true},          // U+10FFFF, the last code point
      {"\xC0\x80", false},                 // overlong NUL
      {"\xE0\x80\xAF", false},             // overlong "/"
      {"\xED\xA0\x80", false},             // a surrogate
      {"\xF4\x90\x80\x80", false},         // above U+10FFFF
      {"\xE3\x81", false},                 // cut inside a character
      {"\x80", false},                     // a lone continuation byte
      {std::string("a\0b", 3), true},      // NUL is a character like any other
  };
  for (const Case& c : cases) EXPECT_EQ(valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST(Utf8, CutsByCodePointsNeverInsideACharacter) {
  EXPECT_EQ(cut_code_points("カメラ", 2), "カメ");
  EXPECT_EQ(cut_code_points("aé😀b", 3), "aé😀");
  EXPECT_EQ(cut_code_points("short", 80), "short");
  EXPECT_EQ(cut_code_points("abc", 0), "");
  EXPECT_EQ(cut_code_points("", 5), "");
}

TEST(Utf8, CountsCodePointsNotBytes) {
  EXPECT_EQ(code_point_count(""), 0u);
  EXPECT_EQ(code_point_count("abc"), 3u);
  EXPECT_EQ(code_point_count("カメラ"), 3u);
  EXPECT_EQ(code_point_count("aé😀b"), 4u);
}

}  // namespace
}  // namespace zuvo::core
