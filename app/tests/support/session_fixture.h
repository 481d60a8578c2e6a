// A coaching session for command tests: days at UTC, day files in memory, and a switch
// that makes removing a day file fail.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "zuvo/core/day_clock.h"
#include "zuvo/core/day_store.h"
#include "zuvo/core/session.h"

namespace zuvo::app::testing {

// Shared by the test and the store through shared_ptr, so a test can read the saved files and turn
// on fail_removes after the session owns the store.
struct DayFilesInMemory {
  std::map<std::string, std::string> files;  // day key -> file text
  bool fail_removes = false;
};

class DayStoreInMemory final : public core::DayStore {
 public:
  explicit DayStoreInMemory(std::shared_ptr<DayFilesInMemory> files) : files_(std::move(files)) {}
  // A missing key is a success holding no text; this store never reports a load error.
  std::expected<std::optional<std::string>, std::string> load(std::string_view key) override {
    const auto found = files_->files.find(std::string(key));
    if (found == files_->files.end()) return std::optional<std::string>();
    return std::optional<std::string>(found->second);
  }
  // Overwrites any earlier text for the key and always reports success.
  bool save(std::string_view key, std::string_view bytes) override {
    files_->files[std::string(key)] = std::string(bytes);
    return true;
  }
  bool remove(std::string_view key) override {
    // Fails only for a file that exists; removing a missing key succeeds even with fail_removes
    // on.
    if (files_->fail_removes && files_->files.contains(std::string(key))) return false;
    files_->files.erase(std::string(key));
    return true;
  }
  // Drops the file as remove does, but ignores fail_removes.
  bool set_aside(std::string_view key) override {
    files_->files.erase(std::string(key));
    return true;
  }

 private:
  std::shared_ptr<DayFilesInMemory> files_;
};

class UtcDayClock final : public core::DayClock {
 public:
  core::DayPosition local_day(std::int64_t wall_ms) const override { return core::day_position(wall_ms, 0); }
};

// 15 December 2026, 10:00 UTC.
inline constexpr std::int64_t kTestMorningMs = 1'797'328'800'000;

// The store reads and writes the caller's shared files, so the test sees every day file the
// session saves.
inline core::Session test_session(std::shared_ptr<DayFilesInMemory> files,
                                  core::Frequency frequency = core::Frequency::medium) {
  return core::session_new(frequency, core::kRoutineOrder, core::ScoreThresholds{}, 15, std::nullopt,
                           std::make_unique<DayStoreInMemory>(std::move(files)), std::make_shared<UtcDayClock>());
}

}  // namespace zuvo::app::testing
