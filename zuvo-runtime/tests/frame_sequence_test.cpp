#include "zuvo/runtime/frame_sequence.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "zuvo/testing/temp_folder.h"

namespace zuvo::runtime {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class FrameSequenceTest : public ::testing::Test {
 protected:
  void write(const std::string& name, const std::string& bytes) { temp_.write(name, bytes); }
  // A frame whose pixels all have the value `shade` (alpha 255).
  void frame(const std::string& name, int w, int h, char shade, int short_by = 0) {
    std::string rgba;
    for (int i = 0; i < w * h; ++i) rgba += std::string{shade, shade, shade, '\xff'};
    rgba.resize(rgba.size() - static_cast<std::size_t>(short_by));
    write(name + ".rgba", rgba);
  }
  std::string folder() const { return temp_.path().string(); }

  zuvo::testing::TempFolder temp_;
};

TEST_F(FrameSequenceTest, PlaysTheFramesInALoopAsRgb) {
  write("index.json", R"([{"name":"a","width":2,"height":1},{"name":"b","width":3,"height":2},
                          {"name":"c","width":1,"height":1,"extra":true}])");
  frame("a", 2, 1, 'A');
  frame("b", 3, 2, 'B');
  frame("c", 1, 1, 'C');
  auto source = open_frame_sequence(folder(), 30);
  ASSERT_TRUE(source) << source.error();
  const SourceInfo info = (*source)->info();
  EXPECT_EQ(info.id, "sequence");
  EXPECT_EQ(info.label, "連続画像（" + folder() + "）");  // no label given: the Japanese name with the folder
  EXPECT_EQ((std::array{info.width, info.height, info.fps}), (std::array{2u, 1u, 30u}));
  std::string order;
  for (int i = 0; i < 5; ++i) {
    const auto next = (*source)->next_frame();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->data.size(), next->width * next->height * 3);
    order += static_cast<char>(next->data[0]);
  }
  EXPECT_EQ(order, "ABCAB");
}

TEST_F(FrameSequenceTest, AFrameListedManyTimesPlaysInIndexOrder) {
  // "a" is listed again, and once more as another size that its bytes also fit (2 x 1 or
  // 1 x 2): that entry is a frame of its own shape.
  write("index.json", R"([{"name":"a","width":2,"height":1},{"name":"b","width":1,"height":1},
                          {"name":"a","width":2,"height":1},{"name":"a","width":1,"height":2},
                          {"name":"b","width":1,"height":1}])");
  frame("a", 2, 1, 'A');
  frame("b", 1, 1, 'B');
  auto source = open_frame_sequence(folder(), 1000);
  ASSERT_TRUE(source) << source.error();
  struct Delivered {
    char shade;
    std::uint64_t width, height;
  };
  const Delivered expected[] = {{'A', 2, 1}, {'B', 1, 1}, {'A', 2, 1}, {'A', 1, 2}, {'B', 1, 1}, {'A', 2, 1}};
  for (const Delivered& want : expected) {
    auto next = (*source)->next_frame();
    ASSERT_TRUE(next);
    EXPECT_EQ(static_cast<char>(next->data[0]), want.shade);
    EXPECT_EQ(next->width, want.width);
    EXPECT_EQ(next->height, want.height);
    EXPECT_EQ(next->data.size(), want.width * want.height * 3);
  }
}

TEST_F(FrameSequenceTest, ARepeatedNameIsRefusedWhereItsSizeIsWrong) {
  // Accepted once as 2 x 1, the same file listed as 2 x 2 is still refused.
  write("index.json", R"([{"name":"a","width":2,"height":1},{"name":"a","width":2,"height":1},
                          {"name":"a","width":2,"height":2}])");
  frame("a", 2, 1, 'A');
  EXPECT_EQ(open_frame_sequence(folder(), 30).error(), "a.rgba の大きさが 2x2 と合いません");
}

TEST_F(FrameSequenceTest, PacesASteadyConsumerWithoutBursts) {
  write("index.json", R"([{"name":"a","width":1,"height":1}])");
  frame("a", 1, 1, 'A');
  auto source = open_frame_sequence(folder(), 30);
  ASSERT_TRUE(source);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 7; ++i) (void)(*source)->next_frame();
  const double elapsed_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // Six intervals of 33.3 ms follow the first frame; the bound only guards against no pacing at all.
  EXPECT_GE(elapsed_ms, 6 * 33.0);
}

TEST_F(FrameSequenceTest, ALateConsumerIsNotMadeToCatchUp) {
  write("index.json", R"([{"name":"a","width":1,"height":1}])");
  frame("a", 1, 1, 'A');
  auto source = open_frame_sequence(folder(), 30);
  ASSERT_TRUE(source);
  (void)(*source)->next_frame();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // six intervals late
  const auto start = std::chrono::steady_clock::now();
  (void)(*source)->next_frame();  // at once: it is overdue
  (void)(*source)->next_frame();
  const double waited_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // The cadence restarts from the late delivery, made after `start`: the next frame comes a
  // whole interval (33.3 ms) after it, not in a burst of the missed frames. Sleeping never
  // ends early, so a slow machine can only add to this.
  EXPECT_GE(waited_ms, 33.0);
}

TEST_F(FrameSequenceTest, RateZeroCountsAsOne) {
  write("index.json", R"([{"name":"a","width":1,"height":1}])");
  frame("a", 1, 1, 'A');
  auto source = open_frame_sequence(folder(), 0);
  ASSERT_TRUE(source);
  EXPECT_EQ((*source)->info().fps, 1u);
}

struct BadFolder {
  const char* name;
  const char* index;
  const char* expected;  // prefix of the failure text
};

class FrameSequenceFailure : public FrameSequenceTest, public ::testing::WithParamInterface<BadFolder> {};

TEST_P(FrameSequenceFailure, RefusesWithItsText) {
  write("index.json", GetParam().index);
  frame("a", 2, 2, 'A');
  frame("short", 2, 2, 'A', 1);
  const auto source = open_frame_sequence(folder(), 30);
  ASSERT_FALSE(source);
  EXPECT_THAT(source.error(), StartsWith(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameSequenceFailure,
    ::testing::Values(
        BadFolder{"NotAnObject", R"([3])", "index.json に name がありません"},
        BadFolder{"NameNotText", R"([{"name":5,"width":2,"height":2}])", "index.json に name がありません"},
        BadFolder{"NameLeavesTheFolder", R"([{"name":"../a","width":2,"height":2}])", "index.json に name がありません"},
        BadFolder{"NameWithSlash", R"([{"name":"x/a","width":2,"height":2}])", "index.json に name がありません"},
        BadFolder{"NameWithBackslash", R"([{"name":"x\\a","width":2,"height":2}])", "index.json に name がありません"},
        BadFolder{"AbsoluteName", R"([{"name":"/etc/passwd","width":2,"height":2}])", "index.json に name がありません"},
        BadFolder{"NameWithNul", R"([{"name":"a\u0000b","width":2,"height":2}])", "index.json に name がありません"},
        BadFolder{"WidthFraction", R"([{"name":"a","width":2.0,"height":2}])", "index.json に width がありません"},
        BadFolder{"WidthText", R"([{"name":"a","width":"2","height":2}])", "index.json に width がありません"},
        BadFolder{"WidthNegative", R"([{"name":"a","width":-2,"height":2}])", "index.json に width がありません"},
        BadFolder{"HeightMissing", R"([{"name":"a","width":2}])", "index.json に height がありません"},
        BadFolder{"OneByteShort", R"([{"name":"short","width":2,"height":2}])", "short.rgba の大きさが 2x2 と合いません"},
        BadFolder{"SizeOverflows", R"([{"name":"a","width":18446744073709551615,"height":3}])",
                  "a.rgba の大きさが 18446744073709551615x3 と合いません"},
        BadFolder{"MissingFrameFile", R"([{"name":"gone","width":2,"height":2}])", "/"},
        BadFolder{"NotJson", R"([{"name":)", "[json.exception.parse_error"},
        BadFolder{"WidthBeyondADouble", R"([{"name":"a","width":1e999,"height":2}])", "[json.exception.out_of_range"},
        BadFolder{"NotAnArray", R"({"name":"a"})", "index.json"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordedFramesLabel, IsTranslatedAndNamesTheFolder) {
  EXPECT_EQ(recorded_frames_label("/tmp/f", core::Language::ja), "連続画像（/tmp/f）");
  EXPECT_EQ(recorded_frames_label("/tmp/f", core::Language::en), "Recorded frames (/tmp/f)");
  EXPECT_EQ(recorded_frames_label("/tmp/f", core::Language::zhHant), "連續影像（/tmp/f）");
}

TEST_F(FrameSequenceTest, AnEmptyListOrAMissingIndexFails) {
  write("index.json", "[]");
  EXPECT_EQ(open_frame_sequence(folder(), 30).error(), folder() + " に画像がありません");
  fs::remove(temp_.path() / "index.json");
  const auto missing = open_frame_sequence(folder(), 30);
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error(), StartsWith(folder() + "/index.json を読めません: "));
  EXPECT_THAT(missing.error(), HasSubstr("No such file"));
}

}  // namespace
}  // namespace zuvo::runtime
