// Hands the tray face thread's images to the tray icon.
//
// For each image, on the tray face thread: drop it and end the thread once the
// application is shutting down; note its colour class (a diagnostic line whenever it
// changes); encode it as PNG into the icon folder; post the shell's `set_icon` with the
// file's path to the main thread and wait for it at most 500 ms. On the main thread,
// after the icon is set, the icon size is looked at again (at most every 3 s) and a new
// size reaches the shared state, so the next cycle draws at that size.
//
// A missing folder, a failed encode or write, a post that fails and a main thread that
// does not answer in time are logged or ignored; the loop goes on.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tray/tray_face_state.h"
#include "tray/tray_face_thread.h"
#include "tray/tray_icon_folder.h"

namespace zuvo::app {

enum class IconColourClass : std::uint8_t { none = 0, grey = 1, green = 2, red = 3 };

// The class of the disc's colour, read at row 5 x size / 36, column size / 2 (above the
// brows, inside the disc): green when G > min(R + 40, 255), red when R > min(G + 40, 255),
// else grey.
IconColourClass icon_colour_class(const std::vector<std::uint8_t>& rgba, std::uint32_t size);

// Counts handed-over frames and remembers the colour class of the last one.
class DrawnFrameLog {
 public:
  // Counts one frame; returns the diagnostic line when its class differs from the last
  // frame's (always for the first), with the number of frames counted before this one.
  std::optional<std::string> note(IconColourClass colour);

 private:
  std::atomic<std::uint64_t> drawn_{0};
  std::atomic<std::uint8_t> last_{0};
};

// The process's own log.
DrawnFrameLog& drawn_frame_log();

// The desktop side of the hand-off; tray_face_gtk.cpp supplies the real one.
struct TrayIconHost {
  // Runs a task on the main thread later; false when it cannot be posted.
  std::function<bool(std::function<void()>)> run_on_main;
  // On the main thread: show the image file at this path as tray icon "main".
  std::function<void(const std::string& path)> set_icon;
  // On the main thread: the icon size for the primary monitor now.
  std::function<std::uint32_t()> icon_size;
  // Monotonic milliseconds, for the spacing of icon size refreshes.
  std::function<double()> now_ms;
  std::chrono::milliseconds main_thread_wait{500};
};

class TrayIconPublisher : public TrayFaceOutput, public std::enable_shared_from_this<TrayIconPublisher> {
 public:
  TrayIconPublisher(std::optional<TrayIconFolder> folder, TrayIconHost host, std::weak_ptr<TrayFaceState> state,
                    DrawnFrameLog& log);

  bool apply(std::vector<std::uint8_t> rgba, std::uint32_t size) override;

  // Encodes and writes one image without handing it over (the icon's first image at setup).
  std::expected<std::filesystem::path, std::string> write_image(const std::vector<std::uint8_t>& rgba,
                                                                std::uint32_t size);

  // The exit path: no image is written or handed over after this returns, and the folder
  // is removed. Safe to call more than once, from any thread.
  void shut_down();
  bool shutting_down() const { return shutting_down_.load(); }

  // No folder could be made: images are drawn but not shown.
  bool has_folder() const;

 private:
  void refresh_icon_size();

  mutable std::mutex files_lock_;  // the folder, and the shut-down flag's writer
  std::optional<TrayIconFolder> folder_;
  std::atomic<bool> shutting_down_{false};
  std::atomic<bool> write_failing_{false};
  TrayIconHost host_;
  std::weak_ptr<TrayFaceState> state_;
  DrawnFrameLog& log_;
  std::mutex refresh_lock_;
  std::optional<double> last_refresh_ms_;
};

}  // namespace zuvo::app
