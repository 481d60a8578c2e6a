// The tray icon's image files: PNG encoding, the private folder, its two alternating
// names and the sweep of folders left by ended processes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tray/tray_face_drawing.h"
#include "tray/tray_face_fixtures.h"
#include "tray/tray_icon_folder.h"
#include "tray/tray_icon_png.h"

namespace zuvo::app {
namespace {

namespace fs = std::filesystem;
using testing::decode_png;
using testing::read_bytes;
using testing::TempFolder;

unsigned mode_of(const fs::path& path) {
  struct stat info{};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Each size renders the idle face and must come back from a PNG round trip byte for byte, with
// width and height equal to the size asked for.
TEST(TrayIconPng, KeepsTheDrawnPixelsExactly) {
  // The soft disc edge has partial alpha; premultiplied storage would change those pixels.
  for (std::uint32_t size : {16u, 20u, 64u}) {
    const auto image = render_face_preset(kPresetIdle, size);
    const auto png = encode_png_rgba(image, size);
    ASSERT_TRUE(png) << png.error();
    const auto decoded = decode_png(*png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, size);
    EXPECT_EQ(decoded->height, size);
    EXPECT_EQ(decoded->rgba, image) << size;
  }
}

// An empty buffer with size 0 is refused, and so is a 16 × 16 buffer one byte short of 16·16·4 =
// 1024 bytes.
TEST(TrayIconPng, RefusesImagesWithoutTheirPixels) {
  EXPECT_FALSE(encode_png_rgba({}, 0));
  EXPECT_FALSE(encode_png_rgba(std::vector<std::uint8_t>(16 * 16 * 4 - 1), 16));
}

// The folder is named zuvo- followed by the given process id, directly under the runtime folder,
// with mode 0700.
TEST(TrayIconFolder, IsPrivateAndAlternatesTwoNames) {
  TempFolder runtime;
  auto folder = TrayIconFolder::create(runtime.path(), 4242);
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(folder->path(), runtime.path() / "zuvo-4242");
  EXPECT_EQ(mode_of(folder->path()), 0700u);

  const std::vector<std::uint8_t> one = {1, 2, 3}, two = {4, 5}, three = {6};
  // Three writes show the alternation: the first goes to face-0.png, the second to face-1.png, and
  // the third returns face-0.png again and overwrites it.
  const auto a = folder->write(one), b = folder->write(two), c = folder->write(three);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->filename(), "face-0.png");
  EXPECT_EQ(b->filename(), "face-1.png");
  EXPECT_EQ(*c, *a);
  // face-0.png now holds the third write's bytes, not the first's, which shows the overwrite.
  EXPECT_EQ(read_bytes(*a), three);
  EXPECT_EQ(read_bytes(*b), two);
  // Nothing but the two files: every temporary name was renamed away.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder->path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"face-0.png", "face-1.png"}));

  // After remove() the folder is gone, later writes fail, and a failed write does not create the
  // folder again.
  folder->remove();
  EXPECT_FALSE(fs::exists(runtime.path() / "zuvo-4242"));
  EXPECT_FALSE(folder->write(one)) << "nothing is written after the removal";
  EXPECT_FALSE(fs::exists(runtime.path() / "zuvo-4242"));
}

// An existing directory under its own name, even one left open to everyone, is reused, and its
// mode is set back to 0700.
TEST(TrayIconFolder, TakesOverOnlyItsOwnLeftoverFolder) {
  TempFolder runtime;
  fs::create_directory(runtime.path() / "zuvo-77");
  fs::permissions(runtime.path() / "zuvo-77", fs::perms::all);
  auto reused = TrayIconFolder::create(runtime.path(), 77);
  ASSERT_TRUE(reused) << reused.error();
  EXPECT_EQ(mode_of(reused->path()), 0700u) << "the mode is made private again";

  // A link or a file under the name is not ours to write through.
  fs::create_directory(runtime.path() / "elsewhere");
  // A directory link under the name is refused, and the error names the folder.
  fs::create_directory_symlink(runtime.path() / "elsewhere", runtime.path() / "zuvo-78");
  const auto linked = TrayIconFolder::create(runtime.path(), 78);
  ASSERT_FALSE(linked);
  EXPECT_NE(linked.error().find("zuvo-78"), std::string::npos) << linked.error();
  // A regular file under the name is refused too, and so is a runtime folder that does not exist.
  std::ofstream(runtime.path() / "zuvo-79") << "x";
  EXPECT_FALSE(TrayIconFolder::create(runtime.path(), 79));
  EXPECT_FALSE(TrayIconFolder::create(runtime.path() / "missing", 80)) << "no runtime folder";
}

// The only removal counted is zuvo-100. The others are kept for these reasons: 101 is reported
// alive, 555 is the caller's own id, "12ab" and the empty suffix are not numbers, other-100 has
// another prefix, zuvo-102 is a link and zuvo-103 is a file.
TEST(TrayIconFolder, SweepRemovesOnlyFoldersOfEndedProcesses) {
  TempFolder runtime;
  const auto make = [&](const std::string& name) {
    fs::create_directory(runtime.path() / name);
    std::ofstream(runtime.path() / name / "face-0.png") << "png";
  };
  make("zuvo-100");  // ended
  make("zuvo-101");  // still running
  make("zuvo-555");  // our own
  make("zuvo-12ab");
  make("zuvo-");
  make("other-100");
  fs::create_directory(runtime.path() / "target");
  fs::create_directory_symlink(runtime.path() / "target", runtime.path() / "zuvo-102");
  std::ofstream(runtime.path() / "zuvo-103") << "a file";

  const auto alive = [](pid_t pid) { return pid == 101; };
  EXPECT_EQ(sweep_stale_icon_folders(runtime.path(), 555, alive), 1u);
  EXPECT_FALSE(fs::exists(runtime.path() / "zuvo-100"));
  for (const char* kept : {"zuvo-101", "zuvo-555", "zuvo-12ab", "zuvo-", "other-100", "zuvo-102", "zuvo-103"}) {
    // symlink_status checks the entry itself, so a kept link counts as present even if its target
    // were gone.
    EXPECT_TRUE(fs::exists(fs::symlink_status(runtime.path() / kept))) << kept;
  }
  EXPECT_TRUE(fs::exists(runtime.path() / "target")) << "a link is never followed";
  // A missing runtime folder is not an error; it sweeps nothing and returns 0.
  EXPECT_EQ(sweep_stale_icon_folders(runtime.path() / "missing", 555, alive), 0u);
}

TEST(TrayIconFolder, ProcessAliveKnowsItsOwnProcess) {
  EXPECT_TRUE(process_alive(::getpid()));
  // A child that has ended and been reaped leaves no process behind.
  const pid_t child = ::fork();
  // _exit ends the child at once, without running the test framework's exit handlers in the copy
  // of the process.
  if (child == 0) ::_exit(0);
  int status = 0;
  // waitpid reaps the child, so its id no longer names any process when process_alive is asked
  // about it.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_FALSE(process_alive(child));
}

}  // namespace
}  // namespace zuvo::app
