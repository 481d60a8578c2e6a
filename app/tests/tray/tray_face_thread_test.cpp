// The tray face thread end to end over a recording tray host: what reaches the tray,
// through which files, and how the thread ends.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tray/tray_face.h"
#include "tray/tray_face_animation.h"
#include "tray/tray_face_drawing.h"
#include "tray/tray_face_fixtures.h"

namespace zuvo::app {
namespace {

namespace fs = std::filesystem;
using testing::eventually;
using testing::RecordingTray;
using testing::TempFolder;

constexpr pid_t kPid = 3141;

// Ends the face's thread and waits until it has let go of its state.
void stop_and_wait(std::unique_ptr<TrayFace>& face) {
  std::weak_ptr<TrayFaceState> state = face->state();
  face.reset();
  EXPECT_TRUE(eventually([&] { return state.expired(); })) << "the thread did not end";
}

FaceParams open_eyes() {
  FaceParams p;
  p.eye_open = 1;
  return p;
}

TEST(TrayFaceThread, DrawsTheIdleFaceFirstThenFollowsTheRun) {
  TempFolder runtime;
  RecordingTray tray;
  DrawnFrameLog log;
  auto face = TrayFace::spawn(true, 16, tray.host(16), runtime.path(), kPid, log);
  const fs::path folder = runtime.path() / "zuvo-3141";
  EXPECT_EQ(face->folder(), folder);

  ASSERT_TRUE(tray.wait_for_count(1));
  // Measuring starts twice: the ring once. Then a face: at once, unblended, in grey.
  face->set_state(TrayFaceMode::starting, 0, FaceTone::plain, {});
  face->set_state(TrayFaceMode::starting, 0, FaceTone::plain, {});
  ASSERT_TRUE(tray.wait_for_count(2));
  FaceParams p = open_eyes();
  p.smile = 0.6f;
  face->set_state(TrayFaceMode::face, 2, FaceTone::smile, p);
  ASSERT_TRUE(tray.wait_for_count(3));
  // The smile tone turns the disc green within a few steps.
  ASSERT_TRUE(eventually([&] {
    const auto shown = tray.shown();
    const auto& last = shown.back();
    return last.image && icon_colour_class(last.image->rgba, 16) == IconColourClass::green;
  }));
  face->set_state(TrayFaceMode::idle, 0, FaceTone::plain, {});
  ASSERT_TRUE(eventually([&] {
    const auto shown = tray.shown();
    return shown.back().image && shown.back().image->rgba == render_face_preset(kPresetIdle, 16);
  }));

  const auto shown = tray.shown();
  ASSERT_GE(shown.size(), 5u);
  ASSERT_TRUE(shown[0].image && shown[1].image && shown[2].image);
  EXPECT_EQ(shown[0].image->rgba, render_face_preset(kPresetIdle, 16));
  EXPECT_EQ(shown[1].image->rgba, render_face_preset(kPresetRing, 16));
  EXPECT_EQ(shown[2].image->rgba, colorize_face(16, rasterize_face(16, p), kFaceGrey, 1.0f));
  for (std::size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].path, folder / (i % 2 == 0 ? "face-0.png" : "face-1.png")) << "the names alternate";
  }
  struct stat info{};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  stop_and_wait(face);
  EXPECT_TRUE(fs::exists(folder)) << "only the exit path removes the folder";
}

TEST(TrayFaceThread, StaysStillWithTheLiveIconOff) {
  TempFolder runtime;
  RecordingTray tray;
  DrawnFrameLog log;
  auto face = TrayFace::spawn(false, 16, tray.host(16), runtime.path(), kPid, log);
  ASSERT_TRUE(tray.wait_for_count(1));
  FaceParams p = open_eyes();
  face->set_state(TrayFaceMode::face, kPresetTense, FaceTone::strain, p);
  ASSERT_TRUE(tray.wait_for_count(2));
  for (float smile : {0.1f, 0.2f, 0.3f}) {
    p.smile = smile;  // wakes the thread, draws nothing: the preset is the same
    face->set_state(TrayFaceMode::face, kPresetTense, FaceTone::strain, p);
  }
  face->set_state(TrayFaceMode::face, kPresetSmile, FaceTone::strain, p);
  ASSERT_TRUE(tray.wait_for_count(3));
  face->set_live(true);  // the live face takes over at once
  ASSERT_TRUE(tray.wait_for_count(4));
  const auto shown = tray.shown();
  EXPECT_EQ(shown[1].image->rgba, render_face_preset(kPresetTense, 16));
  EXPECT_EQ(shown[2].image->rgba, render_face_preset(kPresetSmile, 16));
  EXPECT_EQ(shown[3].image->rgba, colorize_face(16, rasterize_face(16, p), kFaceGrey, 1.0f));
  stop_and_wait(face);
}

TEST(TrayFaceThread, TakesANewIconSizeAfterAnImageWasSet) {
  TempFolder runtime;
  RecordingTray tray;
  DrawnFrameLog log;
  // The monitor now wants 32 pixels: the first image is still 16, the next is redrawn at 32.
  auto face = TrayFace::spawn(true, 16, tray.host(32), runtime.path(), kPid, log);
  ASSERT_TRUE(tray.wait_for_count(2));
  const auto shown = tray.shown();
  EXPECT_EQ(shown[0].image->width, 16u);
  EXPECT_EQ(shown[1].image->rgba, render_face_preset(kPresetIdle, 32));
  EXPECT_EQ(face->state()->snapshot().size, 32u);
  // Within 3 s of the last look the size is not asked again.
  const int queries = tray.size_queries();
  face->set_state(TrayFaceMode::starting, 0, FaceTone::plain, {});
  ASSERT_TRUE(tray.wait_for_count(3));
  ASSERT_TRUE(eventually([&] { return tray.main().waiting() == 0; }));
  EXPECT_EQ(tray.size_queries(), queries);
  tray.clock_ms() = 3000;
  face->set_state(TrayFaceMode::idle, 0, FaceTone::plain, {});
  ASSERT_TRUE(tray.wait_for_count(4));
  EXPECT_TRUE(eventually([&] { return tray.size_queries() == queries + 1; }));
  stop_and_wait(face);
}

TEST(TrayFaceThread, GoesOnWhenTheMainThreadDoesNotAnswer) {
  TempFolder runtime;
  RecordingTray tray;
  DrawnFrameLog log;
  tray.main().hold(true);
  auto face = TrayFace::spawn(true, 16, tray.host(16), runtime.path(), kPid, log);
  ASSERT_TRUE(eventually([&] { return tray.main().waiting() == 1; }));
  face->set_state(TrayFaceMode::starting, 0, FaceTone::plain, {});
  // Each image waits at most 500 ms for the main thread, then the loop draws the next.
  ASSERT_TRUE(eventually([&] { return tray.main().waiting() == 2; }));
  EXPECT_EQ(tray.count(), 0u);
  tray.main().hold(false);
  ASSERT_TRUE(tray.wait_for_count(2));
  stop_and_wait(face);
}

TEST(TrayFaceThread, ShutDownRemovesTheFolderAndEndsTheThread) {
  TempFolder runtime;
  RecordingTray tray;
  DrawnFrameLog log;
  auto face = TrayFace::spawn(true, 16, tray.host(16), runtime.path(), kPid, log);
  ASSERT_TRUE(tray.wait_for_count(1));
  face->shut_down();
  EXPECT_FALSE(fs::exists(runtime.path() / "zuvo-3141"));
  // The next image is dropped, and the thread ends without anyone stopping it.
  std::weak_ptr<TrayFaceState> state = face->state();
  face->set_state(TrayFaceMode::starting, 0, FaceTone::plain, {});
  ASSERT_TRUE(eventually([&] { return state.use_count() == 1; })) << "the thread still holds the state";
  EXPECT_EQ(tray.count(), 1u);
  EXPECT_FALSE(fs::exists(runtime.path() / "zuvo-3141"));
  EXPECT_FALSE(face->first_icon()) << "nothing is written after the exit path";
  face->shut_down();  // twice is harmless
  stop_and_wait(face);
}

TEST(TrayFaceThread, SweepsEndedProcessesFoldersAtStartAndWritesTheFirstIcon) {
  TempFolder runtime;
  RecordingTray tray;
  DrawnFrameLog log;
  // A pid far above any pid_max cannot name a running process.
  fs::create_directory(runtime.path() / "zuvo-999999999");
  fs::create_directory(runtime.path() / ("zuvo-" + std::to_string(::getpid())));
  auto face = TrayFace::spawn(true, 16, tray.host(16), runtime.path(), kPid, log);
  EXPECT_FALSE(fs::exists(runtime.path() / "zuvo-999999999"));
  EXPECT_TRUE(fs::exists(runtime.path() / ("zuvo-" + std::to_string(::getpid())))) << "a running process's folder stays";
  const auto first = face->first_icon();
  ASSERT_TRUE(first);
  EXPECT_EQ(fs::path(*first).parent_path(), runtime.path() / "zuvo-3141");
  stop_and_wait(face);
}

TEST(TrayFaceThread, WithoutAFolderTheFaceStillRuns) {
  TempFolder runtime;
  RecordingTray tray;
  DrawnFrameLog log;
  auto face = TrayFace::spawn(true, 16, tray.host(16), runtime.path() / "missing", kPid, log);
  EXPECT_FALSE(face->first_icon());
  face->set_state(TrayFaceMode::starting, 0, FaceTone::plain, {});
  face->set_live(false);
  stop_and_wait(face);
  EXPECT_EQ(tray.count(), 0u);
}

TEST(TrayFaceColour, ClassOfTheDiscAndItsLogLine) {
  EXPECT_EQ(icon_colour_class(render_face_preset(kPresetIdle, 16), 16), IconColourClass::grey);
  EXPECT_EQ(icon_colour_class(render_face_preset(kPresetRing, 64), 64), IconColourClass::grey);
  const auto bare = std::vector<std::uint8_t>(20 * 20);
  EXPECT_EQ(icon_colour_class(colorize_face(20, bare, {48, 209, 88}, 1), 20), IconColourClass::green);
  EXPECT_EQ(icon_colour_class(colorize_face(20, bare, kStrainRed, 1), 20), IconColourClass::red);
  // Exactly 40 apart is not enough.
  EXPECT_EQ(icon_colour_class(colorize_face(20, bare, {100, 140, 0}, 1), 20), IconColourClass::grey);

  DrawnFrameLog log;
  EXPECT_EQ(log.note(IconColourClass::grey), "メニューバーの顔: 暗いグレー（ここまでに 0 回描いた）");
  EXPECT_EQ(log.note(IconColourClass::grey), std::nullopt);
  EXPECT_EQ(log.note(IconColourClass::grey), std::nullopt);
  EXPECT_EQ(log.note(IconColourClass::green), "メニューバーの顔: 緑（ここまでに 3 回描いた）");
  EXPECT_EQ(log.note(IconColourClass::red), "メニューバーの顔: 赤（ここまでに 4 回描いた）");
}

}  // namespace
}  // namespace zuvo::app
