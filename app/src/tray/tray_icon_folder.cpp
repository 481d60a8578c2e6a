/*
 * Keeps the per-process folder of tray icon files. folder_pid reads a process id out of a
 * `zuvo-<digits>` name, and the sweep uses it to remove the folders of ended processes. create
 * makes the folder or takes over an earlier one of the same name. write stores one file through a
 * temporary name and then toggles next_ between 0 and 1. remove deletes the folder and sets
 * removed_, which makes every later write fail.
 */
#include "tray/tray_icon_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>

namespace zuvo::app {
namespace {

constexpr std::string_view kPrefix = "zuvo-";

std::optional<pid_t> folder_pid(const std::string& name) {
  // Accepts `zuvo-` followed by one to nine characters, each checked below to be a digit; nine
  // digits keep the sum under 10^9, so it cannot overflow a 32-bit pid_t. Example: `zuvo-1234`
  // gives 1234, while `zuvo-` and `zuvo-12a` give none.
  if (!name.starts_with(kPrefix) || name.size() == kPrefix.size() || name.size() > kPrefix.size() + 9) {
    return std::nullopt;
  }
  pid_t pid = 0;
  for (char c : std::string_view(name).substr(kPrefix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  // A name of only zeros gives 0 and is refused; kill with pid 0 would test the caller's own
  // process group instead.
  return pid > 0 ? std::optional(pid) : std::nullopt;
}

std::string failure(const std::filesystem::path& path, int error) {
  return path.string() + ": " + std::strerror(error);
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

// EPERM means the process exists but cannot be signalled by this user, so it still counts as
// alive.
bool process_alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

std::size_t sweep_stale_icon_folders(const std::filesystem::path& runtime_dir, pid_t own_pid,
                                     const std::function<bool(pid_t)>& alive) {
  std::size_t removed = 0;
  std::error_code error;
  // A missing or unreadable runtime_dir sets error and yields an empty range, so the sweep then
  // removes nothing and returns 0.
  for (const auto& entry : std::filesystem::directory_iterator(runtime_dir, error)) {
    const auto pid = folder_pid(entry.path().filename().string());
    if (!pid || *pid == own_pid) continue;
    struct stat info{};
    // lstat rather than stat, so a symbolic link with a matching name is skipped rather than
    // followed.
    if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) continue;
    if (alive(*pid)) continue;
    std::error_code ignored;
    // Counted only when remove_all reports no error; a partly removed folder is not counted.
    if (std::filesystem::remove_all(entry.path(), ignored) != static_cast<std::uintmax_t>(-1) && !ignored) ++removed;
  }
  return removed;
}

std::expected<TrayIconFolder, std::string> TrayIconFolder::create(const std::filesystem::path& runtime_dir,
                                                                   pid_t pid) {
  std::filesystem::path path = runtime_dir / (std::string(kPrefix) + std::to_string(pid));
  if (::mkdir(path.c_str(), 0700) != 0) {
    const int error = errno;
    if (error != EEXIST) return std::unexpected(failure(path, error));
    // Left by an earlier process with our id: take it over only if it is plainly ours.
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0) return std::unexpected(failure(path, errno));
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return std::unexpected(failure(path, EEXIST));
    if (::chmod(path.c_str(), 0700) != 0) return std::unexpected(failure(path, errno));
  }
  return TrayIconFolder(std::move(path));
}

std::expected<std::filesystem::path, std::string> TrayIconFolder::write(std::span<const std::uint8_t> bytes) {
  const std::filesystem::path target = path_ / ("face-" + std::to_string(next_) + ".png");
  if (removed_) return std::unexpected(failure(target, ENOENT));
  const std::filesystem::path temporary = path_ / ("face-" + std::to_string(next_) + ".png.tmp");
  // O_NOFOLLOW refuses a symbolic link at the temporary name, and O_TRUNC discards anything left
  // there by an earlier failed write.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(failure(temporary, errno));
  const bool written = write_all(fd, bytes);
  // errno is saved before close can change it; the error reported is close's when the write
  // succeeded, otherwise the write's.
  const int write_error = errno;
  if (::close(fd) != 0 || !written) {
    const int error = written ? errno : write_error;
    ::unlink(temporary.c_str());
    return std::unexpected(failure(temporary, error));
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(failure(target, error));
  }
  // The name flips only after a successful rename, so a failed write leaves the next call using
  // the same name.
  next_ ^= 1u;
  return target;
}

void TrayIconFolder::remove() {
  // Set first, so a later write fails with ENOENT before touching the file system at all.
  removed_ = true;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace zuvo::app
