/*
 * Carries each drawn RGBA frame to the tray icon. apply notes the frame's colour class in a shared
 * DrawnFrameLog, then encodes and writes the frame as a PNG through write_image. It then posts a
 * task that sets the icon on the main thread, and waits a bounded time for that task. The task
 * also reads the icon size again, at most every 3 s, and passes it to the shared TrayFaceState.
 * files_lock_ guards the folder and orders writes against shut_down, so no write reaches the
 * folder once shut_down has returned.
 */
#include "tray/tray_icon_publisher.h"

#include <algorithm>
#include <condition_variable>
#include <string>

#include "tray/tray_icon_png.h"
#include "zuvo/core/diagnostics.h"

namespace zuvo::app {
namespace {

// This limit is compared with the difference of two now_ms readings. With the last refresh at 1000
// ms, 3999 ms gives 2999, which is skipped; 4000 ms refreshes.
constexpr double kRefreshSpacingMs = 3000;  // "fewer than 3 whole seconds" means skip

const char* class_name(IconColourClass colour) {
  switch (colour) {
    case IconColourClass::green:
      return "緑";
    case IconColourClass::red:
      return "赤";
    default:
      return "暗いグレー";
  }
}

// apply and the posted task share this through a shared_ptr, so the flag and its condition
// variable stay alive after a wait that timed out.
struct Completion {
  std::mutex lock;
  std::condition_variable done_signal;
  bool done = false;

  void signal() {
    {
      std::lock_guard guard(lock);
      done = true;
    }
    done_signal.notify_all();
  }
};

}  // namespace

IconColourClass icon_colour_class(const std::vector<std::uint8_t>& rgba, std::uint32_t size) {
  // Worked numbers for size 48: row 240 / 36 = 6 (integer division), column 24, byte offset (6 ×
  // 48 + 24) × 4 = 1248.
  const std::size_t row = static_cast<std::size_t>(size) * 5 / 36;
  const std::size_t col = size / 2;
  const std::size_t at = (row * size + col) * 4;
  // A size of 0, or a buffer too short to hold that pixel's red and green bytes, counts as grey
  // instead of reading out of range.
  if (size == 0 || at + 1 >= rgba.size()) return IconColourClass::grey;
  const int red = rgba[at], green = rgba[at + 1];
  // The min caps the threshold at 255. So R 215 with G 255 stays grey, while R 100 with G 150 is
  // green.
  if (green > std::min(red + 40, 255)) return IconColourClass::green;
  if (red > std::min(green + 40, 255)) return IconColourClass::red;
  return IconColourClass::grey;
}

std::optional<std::string> DrawnFrameLog::note(IconColourClass colour) {
  // fetch_add returns the count before this frame, so the first frame reports 0. last_ starts at 0
  // (none), which icon_colour_class never returns, so its first class always gives a line.
  const std::uint64_t before = drawn_.fetch_add(1);
  const auto previous = last_.exchange(static_cast<std::uint8_t>(colour));
  if (previous == static_cast<std::uint8_t>(colour)) return std::nullopt;
  return std::string("メニューバーの顔: ") + class_name(colour) + "（ここまでに " + std::to_string(before) + " 回描いた）";
}

DrawnFrameLog& drawn_frame_log() {
  static DrawnFrameLog log;
  return log;
}

TrayIconPublisher::TrayIconPublisher(std::optional<TrayIconFolder> folder, TrayIconHost host,
                                     std::weak_ptr<TrayFaceState> state, DrawnFrameLog& log)
    : folder_(std::move(folder)), host_(std::move(host)), state_(std::move(state)), log_(log) {}

bool TrayIconPublisher::has_folder() const {
  std::lock_guard guard(files_lock_);
  return folder_.has_value();
}

std::expected<std::filesystem::path, std::string> TrayIconPublisher::write_image(
    const std::vector<std::uint8_t>& rgba, std::uint32_t size) {
  auto png = encode_png_rgba(rgba, size);
  if (!png) return std::unexpected(png.error());
  std::lock_guard guard(files_lock_);
  if (shutting_down_) return std::unexpected("tray icon: the application is shutting down");
  if (!folder_) return std::unexpected("tray icon: no folder for the icon files");
  return folder_->write(*png);
}

bool TrayIconPublisher::apply(std::vector<std::uint8_t> rgba, std::uint32_t size) {
  if (shutting_down_) return false;
  if (auto line = log_.note(icon_colour_class(rgba, size))) core::log_diagnostic(*line);

  auto written = write_image(rgba, size);
  if (!written) {
    if (shutting_down_) return false;
    // Once per spell of failures: the live face would repeat it ten times a second.
    if (!write_failing_.exchange(true)) core::log_diagnostic(written.error());
    // A failed write is not a reason to stop the face thread, so the result stays true. Only
    // shutting down answers false.
    return true;
  }
  // A success ends the spell of failures, so the next failure is logged again.
  write_failing_ = false;

  auto completion = std::make_shared<Completion>();
  // shared_from_this requires that the publisher is owned by a shared_ptr. The copy keeps the
  // publisher alive for a task that runs after apply has returned.
  auto self = shared_from_this();
  const bool posted = host_.run_on_main([self, completion, path = written->string()] {
    if (self->host_.set_icon) self->host_.set_icon(path);
    self->refresh_icon_size();
    completion->signal();
  });
  if (posted) {
    std::unique_lock guard(completion->lock);
    // When the wait times out or the post fails, apply goes on. The task may still run later, and
    // its completion stays valid through the shared_ptr.
    completion->done_signal.wait_for(guard, host_.main_thread_wait, [&] { return completion->done; });
  }
  return true;
}

void TrayIconPublisher::refresh_icon_size() {
  {
    std::lock_guard guard(refresh_lock_);
    const double now_ms = host_.now_ms ? host_.now_ms() : 0;
    // Without now_ms every reading is 0, so after the first refresh the difference is always 0 and
    // every later refresh is skipped.
    if (last_refresh_ms_ && now_ms - *last_refresh_ms_ < kRefreshSpacingMs) return;
    last_refresh_ms_ = now_ms;
  }
  // refresh_lock_ is released before the state is locked and updated. A state that is already
  // gone, or a host without icon_size, leaves the size as it is.
  const auto state = state_.lock();
  if (!state || !host_.icon_size) return;
  set_tray_face_size(*state, host_.icon_size());
}

void TrayIconPublisher::shut_down() {
  // Setting the flag under files_lock_ means a write_image in progress either finishes before the
  // folder is removed, or sees the flag and writes nothing.
  std::lock_guard guard(files_lock_);
  shutting_down_ = true;
  if (folder_) folder_->remove();
}

}  // namespace zuvo::app
