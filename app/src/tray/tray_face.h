// The live tray face as the shell sees it: one handle, made at setup and kept in the
// application state for the life of the process.
//
//   setup (main thread):  face = TrayFace::spawn(settings.liveIcon, tray_icon_size(), set_icon);
//                         the tray icon's first image is face->first_icon();
//   event sink:           face->set_state(...) on "started", "stopped" and each "live" readout;
//   settings applied:     face->set_live(liveIcon);
//   exit path:            face->shut_down() before the process ends (_exit runs no destructor).
//
// `set_icon` is the shell's one hand-off: it is called on the main thread with the path of
// a PNG file to show as tray icon "main". The files live in a private folder under the
// user's runtime folder (tray_icon_folder.h); the thread "zuvo-trayface" draws and writes
// them (tray_face_thread.h, tray_icon_publisher.h). Dropping the handle stops the thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tray/face_params.h"
#include "tray/tray_face_state.h"
#include "tray/tray_icon_publisher.h"

namespace zuvo::app {

using SetTrayIcon = std::function<void(const std::string& png_path)>;

class TrayFace {
 public:
  // The desktop's own: the folder under g_get_user_runtime_dir(), tasks posted to the
  // default GLib main context, the size from the primary monitor. Main thread. Sweeps the
  // folders of ended processes first. A thread or folder that cannot be made is logged
  // and the handle is returned all the same.
  static std::unique_ptr<TrayFace> spawn(bool live, std::uint32_t size, SetTrayIcon set_icon);

  // The same over any host and folder (tests, benchmarks).
  static std::unique_ptr<TrayFace> spawn(bool live, std::uint32_t size, TrayIconHost host,
                                         const std::filesystem::path& runtime_dir, pid_t pid,
                                         DrawnFrameLog& log = drawn_frame_log());

  ~TrayFace();
  TrayFace(const TrayFace&) = delete;
  TrayFace& operator=(const TrayFace&) = delete;

  // The idle face at the size given to spawn, as a PNG file for the tray icon's first
  // image; none when it cannot be written (the reason is logged).
  std::optional<std::string> first_icon();

  // The event sink's update (see set_tray_face_state).
  void set_state(TrayFaceMode mode, std::uint8_t preset, FaceTone tone, const FaceParams& params);
  void set_live(bool live);
  void set_size(std::uint32_t size);

  // Exit path: no image reaches the tray after this; the icon folder is removed.
  void shut_down();

  // The folder of the icon files (for diagnostics and tests).
  std::filesystem::path folder() const { return folder_; }
  const std::shared_ptr<TrayFaceState>& state() const { return state_; }

 private:
  TrayFace() = default;

  std::shared_ptr<TrayFaceState> state_;
  std::shared_ptr<TrayIconPublisher> publisher_;
  std::filesystem::path folder_;
};

// The icon edge in pixels for the primary monitor (48 without one). Main thread.
std::uint32_t tray_icon_size();

}  // namespace zuvo::app
