#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <variant>

#include "camera_source_seam.h"
#include "frame_conversion.h"
#include "handoff_channel.h"
#include "zuvo/core/utf8.h"
#include "zuvo/runtime/detached_thread.h"

namespace zuvo::runtime {
namespace {

constexpr const char* kStepPrepare = "カメラの準備";
constexpr const char* kStepConfigure = "カメラの設定";
constexpr const char* kStepReceive = "映像の受け取り";
constexpr const char* kAbnormal = "カメラの処理が異常終了しました: ";

struct Attempt {
  const char* label;
  FormatRequest request;
};

const std::vector<Attempt>& format_attempts() {
  using Size = FormatRequest::Size;
  static const std::vector<Attempt> attempts = {
      {"640x480 YUYV", {Size::closest, 640, 480, PixelFormat::yuyv, 30}},
      {"640x480", {Size::exact, 640, 480, std::nullopt, std::nullopt}},
      {"640x480 MJPEG", {Size::closest, 640, 480, PixelFormat::mjpeg, 30}},
      {"1280x720 YUYV", {Size::closest, 1280, 720, PixelFormat::yuyv, 30}},
      {"1280x720 MJPEG", {Size::closest, 1280, 720, PixelFormat::mjpeg, 30}},
      {"30fps", {Size::any, 0, 0, std::nullopt, 30}},
      {"指定なし", {Size::any, 0, 0, std::nullopt, std::nullopt}},
  };
  return attempts;
}

// GRAY is delivered by some devices but is not a format we ask for.
const std::vector<PixelFormat> kAccepted = {PixelFormat::mjpeg, PixelFormat::yuyv, PixelFormat::nv12,
                                            PixelFormat::rawrgb, PixelFormat::rawbgr};

std::string camera_id_of(const DeviceEntry& device) {
  return device.ident.empty() ? std::to_string(device.index) : device.ident;
}

struct CameraReady {
  SourceInfo info;
  bool fell_back = false;
};
using ReadyMessage = std::expected<CameraReady, std::string>;
using CaptureMessage = std::expected<RawBuffer, std::string>;

struct CameraChannels {
  HandoffChannel<ReadyMessage> ready{1};
  HandoffChannel<CaptureMessage> frames{1};
  std::atomic<bool> stop{false};
};

// Steps 1 to 5: choose the device, negotiate a format, start the stream.
std::expected<std::pair<std::unique_ptr<CaptureCamera>, CameraReady>, std::string> prepare_camera(
    CaptureLibrary& library, const std::optional<std::string>& camera_id) {
  auto devices = library.list_devices();
  if (!devices) return std::unexpected("カメラの一覧を取れません: " + devices.error());
  if (devices->empty()) return std::unexpected("カメラが見つかりません。");

  const DeviceEntry* chosen = &devices->front();
  bool fell_back = false;
  if (camera_id) {
    const auto match = std::find_if(devices->begin(), devices->end(),
                                    [&](const DeviceEntry& d) { return camera_id_of(d) == *camera_id; });
    if (match != devices->end()) {
      chosen = &*match;
    } else {
      fell_back = true;
    }
  }

  std::vector<std::string> notes;
  for (const Attempt& attempt : format_attempts()) {
    std::string failure;
    try {
      auto camera = library.open(chosen->index, attempt.request, kAccepted);
      if (camera) {
        auto started = (*camera)->start_stream();
        if (started) {
          const NegotiatedFormat format = (*camera)->negotiated();
          CameraReady ready{{camera_id_of(*chosen), chosen->name, format.width, format.height, format.fps}, fell_back};
          return std::pair{std::move(*camera), std::move(ready)};
        }
        failure = started.error();
      } else {
        failure = camera.error();
      }
    } catch (...) {
      failure = std::string(kAbnormal) + kStepConfigure;
    }
    notes.push_back(std::string(attempt.label) + ": " + core::cut_code_points(failure, 80));
  }
  std::string joined;
  for (const auto& note : notes) joined += (joined.empty() ? "" : " / ") + note;
  return std::unexpected("このアプリが扱える形式で、カメラを開けませんでした: " + chosen->name + "（" + joined + "）");
}

void camera_thread_main(std::shared_ptr<CaptureLibrary> library, std::optional<std::string> camera_id,
                        std::shared_ptr<CameraChannels> channels, CameraTimings timings) {
  std::unique_ptr<CaptureCamera> camera;
  try {
    auto prepared = prepare_camera(*library, camera_id);
    if (!prepared) {
      channels->ready.send(std::unexpected(prepared.error()));
      channels->ready.close_sender();
      channels->frames.close_sender();
      return;
    }
    camera = std::move(prepared->first);
    channels->ready.send(std::move(prepared->second));
  } catch (...) {
    channels->ready.send(std::unexpected(std::string(kAbnormal) + kStepPrepare));
  }
  channels->ready.close_sender();

  if (camera) {
    try {
      while (!channels->stop.load()) {
        CaptureMessage message;
        try {
          auto taken = camera->take_frame();
          if (taken && !*taken) continue;  // no frame within the library's bound: look at the stop flag again
          message = taken ? CaptureMessage(std::move(**taken)) : std::unexpected(std::move(taken.error()));
        } catch (...) {
          message = std::unexpected(std::string(kAbnormal) + kStepReceive);
        }
        const bool failed = !message.has_value();
        if (!channels->frames.send(std::move(message))) break;
        if (failed) std::this_thread::sleep_for(timings.after_failure);
      }
    } catch (...) {
      // Nothing may leave a thread's entry; the run then hears that capture has stopped.
    }
    try {
      (void)camera->stop_stream();
    } catch (...) {
      // Stopping is best effort: the device is closed with the camera object anyway.
    }
    camera.reset();
  }
  channels->frames.close_sender();
}

class CameraSource final : public FrameSource {
 public:
  CameraSource(std::shared_ptr<CameraChannels> channels, SourceInfo info, CameraTimings timings)
      : channels_(std::move(channels)), info_(std::move(info)), timings_(timings) {}

  ~CameraSource() override {
    channels_->stop.store(true);
    channels_->frames.close_receiver();
  }

  SourceInfo info() const override { return info_; }

  std::expected<Frame, std::string> next_frame() override {
    auto received = channels_->frames.receive_for(timings_.frame);
    switch (received.status) {
      case HandoffChannel<CaptureMessage>::Status::timeout:
        return std::unexpected("カメラから映像が届きません");
      case HandoffChannel<CaptureMessage>::Status::closed:
        return std::unexpected("カメラの読み取りが止まりました");
      case HandoffChannel<CaptureMessage>::Status::value: break;
    }
    if (!received.value->has_value()) {
      return std::unexpected("カメラから映像を受け取れません: " + received.value->error());
    }
    auto frame = convert_to_rgb(**received.value);
    if (!frame) return std::unexpected("映像を読み解けません: " + frame.error());
    return frame;
  }

 private:
  std::shared_ptr<CameraChannels> channels_;
  SourceInfo info_;
  CameraTimings timings_;
};

}  // namespace

std::expected<std::vector<CameraInfo>, std::string> list_cameras_with(CaptureLibrary& library) {
  auto devices = library.list_devices();
  if (!devices) return std::unexpected("カメラの一覧を取れません: " + devices.error());
  std::vector<CameraInfo> cameras;
  cameras.reserve(devices->size());
  for (const auto& device : *devices) cameras.push_back({camera_id_of(device), device.name});
  return cameras;
}

std::expected<OpenedCamera, std::string> open_camera_with(std::shared_ptr<CaptureLibrary> library,
                                                          const std::optional<std::string>& camera_id,
                                                          CameraTimings timings) {
  auto channels = std::make_shared<CameraChannels>();
  auto started = start_detached_thread("zuvo-camera", [library = std::move(library), camera_id, channels, timings] {
    camera_thread_main(library, camera_id, channels, timings);
  });
  if (!started) return std::unexpected("カメラ用のスレッドを作れません: " + started.error());
  auto ready = channels->ready.receive_for(timings.ready);
  if (ready.status != HandoffChannel<ReadyMessage>::Status::value) {
    // A camera that becomes ready late is stopped right away.
    channels->stop.store(true);
    channels->frames.close_receiver();
    return std::unexpected("カメラの準備が終わりません。ほかのアプリがカメラを使っていないか確認してください。");
  }
  if (!ready.value->has_value()) {
    channels->frames.close_receiver();
    return std::unexpected(ready.value->error());
  }
  CameraReady& ok = **ready.value;
  return OpenedCamera{std::make_unique<CameraSource>(channels, std::move(ok.info), timings), ok.fell_back};
}

std::expected<std::vector<CameraInfo>, std::string> list_cameras() {
  return list_cameras_with(*default_capture_library());
}

std::expected<OpenedCamera, std::string> open_camera(const std::optional<std::string>& camera_id) {
  return open_camera_with(default_capture_library(), camera_id);
}

}  // namespace zuvo::runtime
