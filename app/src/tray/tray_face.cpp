/*
 * Builds the tray face's parts and forwards calls to them. spawn makes the shared state, clears
 * icon folders left by ended processes, makes this process's folder and hands it to a publisher
 * shared with the drawing thread, and only then starts that thread. first_icon draws the idle
 * preset and writes it through the publisher; the other methods pass straight to the state or the
 * publisher.
 */
#include "tray/tray_face.h"

#include "tray/tray_face_drawing.h"
#include "tray/tray_face_thread.h"
#include "zuvo/core/diagnostics.h"

namespace zuvo::app {

std::unique_ptr<TrayFace> TrayFace::spawn(bool live, std::uint32_t size, TrayIconHost host,
                                          const std::filesystem::path& runtime_dir, pid_t pid, DrawnFrameLog& log) {
  std::unique_ptr<TrayFace> face(new TrayFace());
  face->state_ = std::make_shared<TrayFaceState>(live, size);

  // The sweep runs before this process's folder is made, and process_alive decides which owners
  // have ended.
  sweep_stale_icon_folders(runtime_dir, pid, process_alive);
  auto folder = TrayIconFolder::create(runtime_dir, pid);
  std::optional<TrayIconFolder> made;
  if (folder) {
    face->folder_ = folder->path();
    made = std::move(*folder);
  } else {
    core::log_diagnostic("tray icon folder not made: " + folder.error());
  }
  face->publisher_ = std::make_shared<TrayIconPublisher>(std::move(made), std::move(host), face->state_, log);
  start_tray_face_thread(face->state_, face->publisher_);
  return face;
}

// Stopping goes through the shared state, which the thread holds too.
TrayFace::~TrayFace() { stop_tray_face(*state_); }

std::optional<std::string> TrayFace::first_icon() {
  const std::uint32_t size = state_->snapshot().size;
  auto path = publisher_->write_image(render_face_preset(kPresetIdle, size), size);
  if (!path) {
    core::log_diagnostic(path.error());
    return std::nullopt;
  }
  return path->string();
}

void TrayFace::set_state(TrayFaceMode mode, std::uint8_t preset, FaceTone tone, const FaceParams& params) {
  set_tray_face_state(*state_, mode, preset, tone, params);
}

void TrayFace::set_live(bool live) { set_tray_face_live(*state_, live); }

void TrayFace::set_size(std::uint32_t size) { set_tray_face_size(*state_, size); }

void TrayFace::shut_down() { publisher_->shut_down(); }

}  // namespace zuvo::app
