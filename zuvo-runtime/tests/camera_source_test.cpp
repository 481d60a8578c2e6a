#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "camera_source_seam.h"
#include "support/fake_v4l2.h"
#include "v4l2_io.h"
#include "zuvo/testing/eventually.h"

namespace zuvo::runtime {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// A capture library that scripts which attempts open and what the camera delivers.
struct ScriptedLibrary final : CaptureLibrary {
  std::vector<DeviceEntry> devices;
  std::optional<std::string> list_failure;
  int opens_from_attempt = 0;  // attempts before this one fail
  std::string open_failure = "format refused";
  std::vector<std::expected<RawBuffer, std::string>> frames;  // played in a loop; change with set_frames
  std::mutex frames_mutex;  // the capture thread reads `frames` while a test may change them
  std::atomic<int> attempts{0};
  std::atomic<int> taken{0};
  std::atomic<bool> stopped{false};
  std::optional<std::size_t> opened_index;
  // While held, listing the devices waits: the camera cannot get ready.
  std::mutex listing_mutex;
  std::condition_variable listing_changed;
  bool listing_held = false;

  struct Camera final : CaptureCamera {
    ScriptedLibrary& library;
    explicit Camera(ScriptedLibrary& l) : library(l) {}
    std::expected<void, std::string> start_stream() override { return {}; }
    NegotiatedFormat negotiated() const override { return {320, 240, 25}; }
    std::expected<std::optional<RawBuffer>, std::string> take_frame() override {
      {
        std::lock_guard lock(library.frames_mutex);
        if (!library.frames.empty()) {
          const int n = library.taken++;
          const auto& played = library.frames[static_cast<std::size_t>(n) % library.frames.size()];
          if (!played) return std::unexpected(played.error());
          return *played;
        }
      }
      std::this_thread::sleep_for(20ms);  // a quiet camera: the library's bound passes without a frame
      return std::nullopt;
    }
    std::expected<void, std::string> stop_stream() override {
      library.stopped = true;
      return {};
    }
  };

  void set_frames(std::vector<std::expected<RawBuffer, std::string>> played) {
    std::lock_guard lock(frames_mutex);
    frames = std::move(played);
  }

  void release_listing() {
    {
      std::lock_guard lock(listing_mutex);
      listing_held = false;
    }
    listing_changed.notify_all();
  }

  std::expected<std::vector<DeviceEntry>, std::string> list_devices() override {
    {
      std::unique_lock lock(listing_mutex);
      listing_changed.wait(lock, [&] { return !listing_held; });
    }
    if (list_failure) return std::unexpected(*list_failure);
    return devices;
  }
  std::expected<std::unique_ptr<CaptureCamera>, std::string> open(std::size_t index, const FormatRequest&,
                                                                  const std::vector<PixelFormat>&) override {
    const int attempt = attempts++;
    if (attempt < opens_from_attempt) return std::unexpected(open_failure);
    opened_index = index;
    return std::make_unique<Camera>(*this);
  }
};

RawBuffer gray_frame(std::uint8_t value) { return {2, 2, PixelFormat::gray, std::vector<std::uint8_t>(4, value)}; }

std::shared_ptr<ScriptedLibrary> two_cameras() {
  auto library = std::make_shared<ScriptedLibrary>();
  library->devices = {{"Built-in", "usb-built-in", 0}, {"No Ident", "", 1}};
  library->frames = {gray_frame(10), gray_frame(20)};
  return library;
}

// The bounds are generous: under a sanitizer on a busy machine the seven attempts of a busy
// device take seconds, and a capture thread may wait long for its turn. Only a broken
// source waits them out. The test of the ready bound sets its own.
CameraTimings quick() { return {60000ms, 60000ms, 10ms}; }

// For a camera that delivers nothing: the frame bound passes soon.
CameraTimings quiet() { return {60000ms, 300ms, 10ms}; }

using zuvo::testing::eventually;

TEST(CameraSource, ListsCamerasWithIdentOrPosition) {
  auto library = two_cameras();
  const auto cameras = list_cameras_with(*library);
  ASSERT_TRUE(cameras);
  EXPECT_EQ(*cameras, (std::vector<CameraInfo>{{"usb-built-in", "Built-in"}, {"1", "No Ident"}}));

  library->list_failure = "bus gone";
  EXPECT_EQ(list_cameras_with(*library).error(), "カメラの一覧を取れません: bus gone");
}

struct Choice {
  const char* name;
  std::optional<std::string> requested;
  std::size_t device;
  bool fell_back;
};

class CameraChoice : public ::testing::TestWithParam<Choice> {};

TEST_P(CameraChoice, OpensTheRequestedOrTheFirstDevice) {
  auto library = two_cameras();
  auto opened = open_camera_with(library, GetParam().requested, quick());
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(library->opened_index, GetParam().device);
  EXPECT_EQ(opened->fell_back, GetParam().fell_back);
  const SourceInfo info = opened->source->info();
  EXPECT_EQ(info.label, GetParam().device == 0 ? "Built-in" : "No Ident");
  EXPECT_EQ(info.width, 320u);
  EXPECT_EQ(info.fps, 25u);
}

INSTANTIATE_TEST_SUITE_P(Cases, CameraChoice,
                         ::testing::Values(Choice{"NoneRequested", std::nullopt, 0, false},
                                           Choice{"ById", "usb-built-in", 0, false},
                                           Choice{"ByPositionWhenNoIdent", "1", 1, false},
                                           Choice{"UnknownIdFallsBack", "usb-gone", 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CameraSource, ADeviceThatAcceptsOnlyTheSixthAttemptOpens) {
  auto library = two_cameras();
  library->opens_from_attempt = 5;
  auto opened = open_camera_with(library, std::nullopt, quick());
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(library->attempts, 6);
  EXPECT_EQ(opened->source->info().height, 240u);
}

TEST(CameraSource, WhenEveryAttemptFailsTheNotesAreListedInOrderAndCut) {
  auto library = two_cameras();
  library->opens_from_attempt = 100;
  library->open_failure = std::string(70, 'x') + "あいうえおかきくけこさしすせそ";  // 85 code points
  const auto opened = open_camera_with(library, std::nullopt, quick());
  ASSERT_FALSE(opened);
  const std::string note = std::string(70, 'x') + "あいうえおかきくけこ";  // the first 80 code points
  const std::string expected = "このアプリが扱える形式で、カメラを開けませんでした: Built-in（640x480 YUYV: " + note +
                               " / 640x480: " + note + " / 640x480 MJPEG: " + note + " / 1280x720 YUYV: " + note +
                               " / 1280x720 MJPEG: " + note + " / 30fps: " + note + " / 指定なし: " + note + "）";
  EXPECT_EQ(opened.error(), expected);
}

TEST(CameraSource, NoDeviceOrNoListFailsWithItsText) {
  auto library = std::make_shared<ScriptedLibrary>();
  EXPECT_EQ(open_camera_with(library, std::nullopt, quick()).error(), "カメラが見つかりません。");
  library->list_failure = "denied";
  EXPECT_EQ(open_camera_with(library, std::nullopt, quick()).error(), "カメラの一覧を取れません: denied");
}

TEST(CameraSource, ACameraThatIsNotReadyInTimeFails) {
  auto library = two_cameras();
  library->listing_held = true;  // not ready until the open has given up
  const auto opened = open_camera_with(library, std::nullopt, {100ms, 300ms, 10ms});
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "カメラの準備が終わりません。ほかのアプリがカメラを使っていないか確認してください。");
  // The late camera is stopped right away.
  library->release_listing();
  EXPECT_TRUE(eventually([&] { return library->stopped.load(); }));
}

TEST(CameraSource, DeliversConvertedFramesInCaptureOrder) {
  auto library = two_cameras();
  auto opened = open_camera_with(library, std::nullopt, quick());
  ASSERT_TRUE(opened);
  const auto first = opened->source->next_frame();
  const auto second = opened->source->next_frame();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->data, std::vector<std::uint8_t>(12, 10));
  EXPECT_EQ(second->data, std::vector<std::uint8_t>(12, 20));
}

TEST(CameraSource, FrameFailuresCarryTheirTexts) {
  auto library = two_cameras();
  library->frames = {std::unexpected(std::string("EIO")), RawBuffer{4, 1, PixelFormat::yuyv, {1, 2, 3}}};
  auto opened = open_camera_with(library, std::nullopt, quick());
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->source->next_frame().error(), "カメラから映像を受け取れません: EIO");
  EXPECT_THAT(opened->source->next_frame().error(), StartsWith("映像を読み解けません: YUYV: "));
}

TEST(CameraSource, AQuietCameraFailsOnceTheFrameBoundPasses) {
  auto library = two_cameras();
  library->frames.clear();
  auto opened = open_camera_with(library, std::nullopt, quiet());
  ASSERT_TRUE(opened);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(opened->source->next_frame().error(), "カメラから映像が届きません");
}

TEST(CameraSource, DroppingTheSourceEndsTheCaptureThreadAndStopsTheStream) {
  auto library = two_cameras();
  {
    auto opened = open_camera_with(library, std::nullopt, quick());
    ASSERT_TRUE(opened);
    // The channel is full and the thread waits on its send.
    ASSERT_TRUE(eventually([&] { return library->taken.load() >= 2; }));
  }
  EXPECT_TRUE(eventually([&] { return library->stopped.load(); }));
}

TEST(CameraSource, CaptureIsPacedByTheConsumer) {
  auto library = two_cameras();
  library->frames = {gray_frame(1), gray_frame(2), gray_frame(3), gray_frame(4)};
  auto opened = open_camera_with(library, std::nullopt, quick());
  ASSERT_TRUE(opened);
  std::this_thread::sleep_for(200ms);
  // One buffer in the channel and one waiting in the send: nothing more was captured.
  EXPECT_LE(library->taken, 2);
  EXPECT_EQ(opened->source->next_frame()->data[0], 1);
  EXPECT_EQ(opened->source->next_frame()->data[0], 2);
}

// --- The V4L2 layer, against a scripted driver.

using testing::FakeCapture;
using testing::FakeNode;
using testing::FakeV4l2;

FakeNode yuyv_camera(const std::string& path) {
  FakeNode node;
  node.path = path;
  node.card = "USB Camera";
  node.by_id = "usb-Vendor_USB_Camera-video-index0";
  node.formats = {{V4L2_PIX_FMT_MJPEG, {{1280, 720, {30, 15}}, {640, 480, {30}}}},
                  {V4L2_PIX_FMT_YUYV, {{1280, 720, {10}}, {640, 480, {30, 15}}, {320, 240, {30}}}}};
  return node;
}

std::vector<std::uint8_t> yuyv_bytes(std::uint32_t w, std::uint32_t h, std::uint32_t padding) {
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t row = 0; row < h; ++row) {
    for (std::uint32_t col = 0; col < w / 2; ++col) bytes.insert(bytes.end(), {235, 128, 16, 128});
    bytes.insert(bytes.end(), padding, 0xAB);
  }
  return bytes;
}

TEST(CameraV4l2, ListsCaptureNodesOnlyWithStableIds) {
  auto io = std::make_shared<FakeV4l2>();
  io->nodes.push_back(yuyv_camera("/dev/video0"));
  FakeNode metadata = yuyv_camera("/dev/video1");
  metadata.caps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
  io->nodes.push_back(metadata);
  FakeNode second = yuyv_camera("/dev/video2");
  second.card = "Second";
  second.by_id.clear();
  io->nodes.push_back(second);
  const auto devices = make_v4l2_capture_library(io)->list_devices();
  ASSERT_TRUE(devices);
  ASSERT_EQ(devices->size(), 2u);
  EXPECT_EQ((*devices)[0].ident, "usb-Vendor_USB_Camera-video-index0");
  EXPECT_EQ((*devices)[1].name, "Second");
  EXPECT_EQ((*devices)[1].ident, "usb-0000:00:14.0-1");  // its bus info
  EXPECT_EQ((*devices)[1].index, 1u);
  EXPECT_EQ(io->open_handles(), 0);
}

TEST(CameraV4l2, EveryListedIdOpensItsOwnNodeEvenWhenNodesShareTheirBusInfo) {
  // A laptop camera with an RGB and an IR sensor: two capture nodes, one bus, no by-id links.
  auto io = std::make_shared<FakeV4l2>();
  for (const auto& [path, card] : {std::pair{"/dev/video0", "Integrated RGB"}, {"/dev/video2", "Integrated IR"},
                                   {"/dev/video4", "Integrated Depth"}}) {
    FakeNode node = yuyv_camera(path);
    node.card = card;
    node.by_id.clear();
    io->nodes.push_back(node);
  }
  auto library = make_v4l2_capture_library(io, 50);
  const auto cameras = list_cameras_with(*library);
  ASSERT_TRUE(cameras);
  EXPECT_EQ(*cameras, (std::vector<CameraInfo>{{"usb-0000:00:14.0-1", "Integrated RGB"},
                                               {"1", "Integrated IR"},
                                               {"2", "Integrated Depth"}}));
  for (const CameraInfo& camera : *cameras) {
    auto opened = open_camera_with(library, camera.id, quick());
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_FALSE(opened->fell_back);
    EXPECT_EQ(opened->source->info().label, camera.label);
    EXPECT_EQ(opened->source->info().id, camera.id);
  }
}

TEST(CameraV4l2, NodesThatCannotBeOpenedAreReportedNotHidden) {
  auto io = std::make_shared<FakeV4l2>();
  FakeNode node = yuyv_camera("/dev/video0");
  node.open_errno = EACCES;
  io->nodes.push_back(node);
  const auto cameras = list_cameras_with(*make_v4l2_capture_library(io));
  ASSERT_FALSE(cameras);
  EXPECT_THAT(cameras.error(), StartsWith("カメラの一覧を取れません: /dev/video0: "));
  EXPECT_THAT(cameras.error(), HasSubstr("Permission denied"));
}

TEST(CameraV4l2, NegotiatesTheFirstAttemptAndStreamsCompactedRows) {
  auto io = std::make_shared<FakeV4l2>();
  FakeNode node = yuyv_camera("/dev/video0");
  node.padding = 16;
  node.captures.push_back({FakeCapture::Kind::frame, yuyv_bytes(640, 480, 16)});
  io->nodes.push_back(node);
  auto opened = open_camera_with(make_v4l2_capture_library(io, 200), std::nullopt, quick());
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(io->set_fourcc, V4L2_PIX_FMT_YUYV);
  const SourceInfo info = opened->source->info();
  EXPECT_EQ(info.id, "usb-Vendor_USB_Camera-video-index0");
  EXPECT_EQ((std::array{info.width, info.height, info.fps}), (std::array{640u, 480u, 30u}));
  const auto frame = opened->source->next_frame();
  ASSERT_TRUE(frame) << frame.error();
  ASSERT_EQ(frame->data.size(), 640u * 480 * 3);
  EXPECT_EQ(frame->data[0], 255);  // white, then black: no padding byte got in
  EXPECT_EQ(frame->data[3], 0);
  EXPECT_EQ(frame->data[(640 * 479 + 639) * 3], 0);
}

TEST(CameraV4l2, PaddedNv12RowsAreCompactedInBothPlanes) {
  // The chroma plane starts after height padded rows and its rows are padded too; a padding
  // byte read as luma or chroma would make a pixel other than white.
  constexpr std::uint32_t w = 64, h = 48, padding = 8;
  auto io = std::make_shared<FakeV4l2>();
  FakeNode node = yuyv_camera("/dev/video0");
  node.formats = {{V4L2_PIX_FMT_NV12, {{w, h, {30}}}}};
  node.padding = padding;
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t row = 0; row < h + h / 2; ++row) {
    bytes.insert(bytes.end(), w, row < h ? 235 : 128);
    bytes.insert(bytes.end(), padding, 0);
  }
  node.captures.push_back({FakeCapture::Kind::frame, bytes});
  io->nodes.push_back(node);
  auto opened = open_camera_with(make_v4l2_capture_library(io, 200), std::nullopt, quick());
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(io->set_fourcc, V4L2_PIX_FMT_NV12);
  const auto frame = opened->source->next_frame();
  ASSERT_TRUE(frame) << frame.error();
  ASSERT_EQ(frame->data.size(), std::size_t{w} * h * 3);
  EXPECT_EQ(std::count(frame->data.begin(), frame->data.end(), 255), static_cast<std::ptrdiff_t>(frame->data.size()));
}

TEST(CameraV4l2, AnMjpegOnlyCameraOpensOnTheClosestMjpegSize) {
  auto io = std::make_shared<FakeV4l2>();
  FakeNode node = yuyv_camera("/dev/video0");
  node.formats = {{V4L2_PIX_FMT_MJPEG, {{1920, 1080, {30}}, {1280, 720, {30}}}}};
  io->nodes.push_back(node);
  auto opened = open_camera_with(make_v4l2_capture_library(io, 100), std::nullopt, quick());
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(io->set_fourcc, V4L2_PIX_FMT_MJPEG);
  EXPECT_EQ(io->set_width, 1280u);
}

TEST(CameraV4l2, ABusyDeviceFailsEveryAttemptWithTheDriversCause) {
  auto io = std::make_shared<FakeV4l2>();
  FakeNode node = yuyv_camera("/dev/video0");
  node.streamon_errno = EBUSY;
  io->nodes.push_back(node);
  const auto opened = open_camera_with(make_v4l2_capture_library(io, 100), std::nullopt, quick());
  ASSERT_FALSE(opened);
  EXPECT_THAT(opened.error(), StartsWith("このアプリが扱える形式で、カメラを開けませんでした: USB Camera（640x480 YUYV: "));
  EXPECT_THAT(opened.error(), HasSubstr("VIDIOC_STREAMON: Device or resource busy"));
  EXPECT_TRUE(eventually([&] { return io->open_handles() == 0; }));  // every attempt let go of the device
}

TEST(CameraV4l2, StallsAndUnpluggingBecomeFrameFailuresNotHangs) {
  auto io = std::make_shared<FakeV4l2>();
  FakeNode node = yuyv_camera("/dev/video0");
  node.captures = {{FakeCapture::Kind::timeout, {}}, {FakeCapture::Kind::unplugged, {}}};
  io->nodes.push_back(node);
  auto opened = open_camera_with(make_v4l2_capture_library(io, 50), std::nullopt, quick());
  ASSERT_TRUE(opened);
  // The stall hands nothing over; the unplugging is a failed capture.
  const auto unplugged = opened->source->next_frame();
  ASSERT_FALSE(unplugged);
  EXPECT_THAT(unplugged.error(), StartsWith("カメラから映像を受け取れません: "));
  EXPECT_THAT(unplugged.error(), HasSubstr("No such device"));
}

TEST(CameraV4l2, ACameraThatOnlyStallsDeliversNothing) {
  auto io = std::make_shared<FakeV4l2>();
  FakeNode node = yuyv_camera("/dev/video0");
  node.captures = {{FakeCapture::Kind::timeout, {}}};  // and then no more captures at all
  io->nodes.push_back(node);
  auto opened = open_camera_with(make_v4l2_capture_library(io, 50), std::nullopt, quiet());
  ASSERT_TRUE(opened);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(opened->source->next_frame().error(), "カメラから映像が届きません");
}

TEST(CameraV4l2, TheDeviceIsReleasedBeforeItIsOpenedAgain) {
  auto io = std::make_shared<FakeV4l2>();
  io->nodes.push_back(yuyv_camera("/dev/video0"));
  auto library = make_v4l2_capture_library(io, 50);
  for (int run = 0; run < 3; ++run) {
    auto opened = open_camera_with(library, std::nullopt, quick());
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(io->open_handles(), 1);  // the previous run's handle is closed by now
  }
  EXPECT_TRUE(eventually([&] { return io->open_handles() == 0; }));
  EXPECT_GE(io->streamoff_calls, 3);
}

TEST(CameraV4l2, WithNoCameraListingIsEmptyAndOpeningFails) {
  auto io = std::make_shared<FakeV4l2>();
  auto library = make_v4l2_capture_library(io);
  EXPECT_TRUE(list_cameras_with(*library)->empty());
  EXPECT_EQ(open_camera_with(library, std::nullopt, quick()).error(), "カメラが見つかりません。");
}

TEST(CameraV4l2, OnAMachineWithoutCamerasTheRealLayerSaysSo) {
  bool any = false;
  for (const auto& entry : std::filesystem::directory_iterator("/dev")) {
    any |= entry.path().filename().string().rfind("video", 0) == 0;
  }
  if (any) GTEST_SKIP() << "this machine has video devices";
  const auto cameras = list_cameras();
  ASSERT_TRUE(cameras);
  EXPECT_TRUE(cameras->empty());
  EXPECT_EQ(open_camera(std::nullopt).error(), "カメラが見つかりません。");
}

}  // namespace
}  // namespace zuvo::runtime
