// The private folder that holds the tray icon's image files.
//
// The tray host (a StatusNotifierItem watcher in another process) reads the icon from a
// file, so each image goes to `<runtime dir>/zuvo-<pid>/`, made with mode 0700. Files
// alternate between two names (a host may skip a path it has just shown), each written
// to a temporary name first and renamed over the target, so the host never reads half a
// file. The folder is removed in the exit path; folders left by processes that no longer
// exist (a crash, a kill) are swept when the next process starts.
//
// Used by the tray face thread (writes) and the main thread (the first icon at setup, the
// removal at exit); the owner serialises them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace zuvo::app {

// Removes every `zuvo-<digits>` folder under `runtime_dir` that belongs to the current
// user, is not `own_pid`'s, and whose process `alive` says has ended. Symbolic links and
// entries of other users are left alone. Returns how many folders were removed.
std::size_t sweep_stale_icon_folders(const std::filesystem::path& runtime_dir, pid_t own_pid,
                                     const std::function<bool(pid_t)>& alive);

// Whether a process with this id exists (kill with signal 0).
bool process_alive(pid_t pid);

class TrayIconFolder {
 public:
  // Makes `<runtime_dir>/zuvo-<pid>` with mode 0700. A folder of that name that already is
  // this user's real directory is taken over (its mode reset to 0700); anything else under
  // the name (a link, a file, another user's folder) is a failure. Fails with a text that
  // names the path and the cause.
  static std::expected<TrayIconFolder, std::string> create(const std::filesystem::path& runtime_dir, pid_t pid);

  const std::filesystem::path& path() const { return path_; }

  // Writes one image file and returns its path; the two names alternate from call to
  // call ("face-0.png", "face-1.png"). Fails with the path and the cause.
  std::expected<std::filesystem::path, std::string> write(std::span<const std::uint8_t> bytes);

  // Removes the folder and everything in it; later writes fail.
  void remove();

 private:
  explicit TrayIconFolder(std::filesystem::path path) : path_(std::move(path)) {}

  std::filesystem::path path_;
  unsigned next_ = 0;
  bool removed_ = false;
};

}  // namespace zuvo::app
