#include "zuvo/core/stored_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "zuvo/core/diagnostics.h"

namespace zuvo::core {
namespace {

namespace fs = std::filesystem;

std::string errno_text(int err) { return std::strerror(err); }

// One lock per file path, created on first use and kept: the data folder holds a handful
// of files, so the table stays tiny.
std::mutex& file_lock(const fs::path& target) {
  static std::mutex table_lock;
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;
  const std::lock_guard guard(table_lock);
  auto& slot = locks[target.lexically_normal().string()];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// 0, or the errno of the failed step.
int sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  // Some file systems cannot sync a folder (EINVAL); nothing better can be done there.
  const int err = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return err == EINVAL ? 0 : err;
}

// The stored files say minute by minute when the user was at the computer and how they
// looked: only the user may read them. Folders the app creates get 0700 and files 0600, as
// the XDG base-directory rules ask of per-user data; a folder that exists keeps its mode.
constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;

// 0, or the errno of the step that failed. Missing parents are created the same way.
int create_private_folder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), kPrivateFolderMode) == 0) return 0;
  const int err = errno;
  if (err == EEXIST) {
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
  }
  const fs::path parent = folder.parent_path();
  if (err != ENOENT || parent.empty() || parent == folder) return err;
  if (const int parent_err = create_private_folder(parent); parent_err != 0) return parent_err;
  // Another saver may have made it meanwhile.
  if (::mkdir(folder.c_str(), kPrivateFolderMode) == 0 || errno == EEXIST) return 0;
  return errno;
}

// Write, flush, rename, sync; the caller holds the file's lock.
std::expected<void, std::string> replace_locked(const fs::path& folder, const fs::path& target,
                                                std::string_view content) {
  if (const int err = create_private_folder(folder); err != 0) {
    return std::unexpected("cannot create " + folder.string() + ": " + errno_text(err));
  }

  fs::path temp = target;
  temp += ".tmp";
  const auto fail = [&](const char* step, int err) -> std::expected<void, std::string> {
    ::unlink(temp.c_str());
    return std::unexpected(std::string(step) + " " + temp.string() + ": " + errno_text(err));
  };

  // A temporary file left behind by a crash would keep its old mode through O_TRUNC.
  ::unlink(temp.c_str());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kPrivateFileMode);
  if (fd < 0) return fail("cannot create", errno);
  if (!write_all(fd, content)) {
    const int err = errno;
    ::close(fd);
    return fail("cannot write", err);
  }
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return fail("cannot flush", err);
  }
  if (::close(fd) != 0) return fail("cannot close", errno);
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected("cannot rename " + temp.string() + " to " + target.filename().string() + ": " +
                           errno_text(err));
  }
  if (const int err = sync_folder(folder); err != 0) {
    // The new file is in place; only its survival of a power cut is uncertain.
    log_diagnostic("cannot sync " + folder.string() + " after saving " + target.filename().string() + ": " +
                   errno_text(err));
  }
  return {};
}

}  // namespace

std::expected<std::optional<std::string>, std::string> read_stored_file(const fs::path& folder,
                                                                        std::string_view name) {
  const fs::path path = folder / name;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT) return std::optional<std::string>();
    return std::unexpected("cannot open " + path.string() + ": " + errno_text(err));
  }
  std::string text;
  char chunk[16384];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return std::unexpected("cannot read " + path.string() + ": " + errno_text(err));
    }
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(text));
}

std::expected<void, std::string> replace_stored_file(const fs::path& folder, std::string_view name,
                                                     std::string_view content) {
  const fs::path target = folder / name;
  const std::lock_guard guard(file_lock(target));
  return replace_locked(folder, target, content);
}

std::expected<void, std::string> replace_stored_file(const fs::path& folder, std::string_view name,
                                                     const std::function<std::string()>& make_content) {
  const fs::path target = folder / name;
  const std::lock_guard guard(file_lock(target));
  return replace_locked(folder, target, make_content());
}

bool set_aside_damaged_file(const fs::path& folder, std::string_view name, std::string_view reason) {
  const fs::path path = folder / name;
  fs::path bad = path;
  bad += ".bad";
  const std::lock_guard guard(file_lock(path));
  if (::rename(path.c_str(), bad.c_str()) != 0) {
    const int err = errno;
    if (err == ENOENT) return true;
    log_diagnostic("damaged " + path.string() + " (" + std::string(reason) + ") could not be kept aside: " +
                   errno_text(err));
    return false;
  }
  sync_folder(folder);
  log_diagnostic("damaged " + path.string() + " (" + std::string(reason) + ") kept aside as " + bad.string());
  return true;
}

bool remove_stored_file(const fs::path& folder, std::string_view name) {
  const fs::path path = folder / name;
  const std::lock_guard guard(file_lock(path));
  if (::unlink(path.c_str()) != 0) {
    const int err = errno;
    if (err == ENOENT) return true;
    log_diagnostic(path.string() + " not removed: " + errno_text(err));
    return false;
  }
  sync_folder(folder);
  return true;
}

bool keep_copy_of_damaged_file(const fs::path& folder, std::string_view name, std::string_view content,
                               std::string_view reason) {
  const std::string bad_name = std::string(name) + ".bad";
  const auto copied = replace_stored_file(folder, bad_name, content);
  const fs::path path = folder / name;
  if (!copied) {
    log_diagnostic("part of " + path.string() + " is unusable (" + std::string(reason) +
                   ") and no copy could be kept: " + copied.error());
    return false;
  }
  log_diagnostic("part of " + path.string() + " is unusable (" + std::string(reason) + "); a copy is kept as " +
                 (folder / bad_name).string());
  return true;
}

std::string pretty_json(const nlohmann::ordered_json& value) {
  return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string pretty_json(const nlohmann::json& value) {
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace zuvo::core
