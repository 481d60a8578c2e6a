// Helpers of the tray face tests: a scratch runtime folder, PNG decoding, a stand-in for
// the main thread and a recording tray host.
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tray/tray_icon_publisher.h"
#include "zuvo/testing/eventually.h"
#include "zuvo/testing/temp_folder.h"

namespace zuvo::app::testing {

using zuvo::testing::TempFolder;

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector, which
// decode_png then turns into nullopt.
inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct DecodedPng {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// Uses libpng's simplified reader; either failure gives nullopt, so a recorded icon whose file was
// unreadable or not a PNG has no image.
inline std::optional<DecodedPng> decode_png(const std::vector<std::uint8_t>& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return std::nullopt;
  // The format must be set before PNG_IMAGE_SIZE is taken: that size is width x height x 4 only
  // once RGBA is chosen, and finish_read converts any colour type to it.
  image.format = PNG_FORMAT_RGBA;
  DecodedPng out{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  // A row stride of 0 means rows are packed back to back, so pixel (r, c) starts at (r x width +
  // c) x 4.
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return std::nullopt;
  return out;
}

using zuvo::testing::eventually;

// A thread that runs posted tasks in order, like the GTK main loop; can be held still.
class FakeMainThread {
 public:
  FakeMainThread() : thread_([this] { run(); }) {}
  // Clearing held_ lets a held thread wake to see quit_; tasks still queued are dropped, not run.
  ~FakeMainThread() {
    {
      std::lock_guard guard(lock_);
      quit_ = true;
      held_ = false;
    }
    signal_.notify_all();
    thread_.join();
  }
  bool post(std::function<void()> task) {
    {
      std::lock_guard guard(lock_);
      tasks_.push_back(std::move(task));
    }
    signal_.notify_all();
    return true;
  }
  // While held, posted tasks pile up in order and waiting() reports how many, which lets tests
  // simulate a main thread that does not answer.
  void hold(bool held) {
    {
      std::lock_guard guard(lock_);
      held_ = held;
    }
    signal_.notify_all();
  }
  std::size_t waiting() {
    std::lock_guard guard(lock_);
    return tasks_.size();
  }

 private:
  // The lock is released around each task so that a task may post again and callers of waiting()
  // or post() are not blocked while it runs.
  void run() {
    std::unique_lock guard(lock_);
    for (;;) {
      signal_.wait(guard, [&] { return quit_ || (!held_ && !tasks_.empty()); });
      if (quit_) return;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      guard.unlock();
      task();
      guard.lock();
    }
  }

  std::mutex lock_;
  std::condition_variable signal_;
  std::deque<std::function<void()>> tasks_;
  bool held_ = false;
  bool quit_ = false;
  // Declared last so that the queue, flags and lock already exist when the constructor starts
  // run() on this thread.
  std::thread thread_;
};

// Records every icon set on the (fake) main thread, decoded at the moment it was set.
class RecordingTray {
 public:
  struct Shown {
    std::filesystem::path path;
    std::optional<DecodedPng> image;
  };

  // The host's callbacks capture this, so the RecordingTray must outlive every host it hands out.
  TrayIconHost host(std::uint32_t icon_size = 16) {
    TrayIconHost h;
    h.run_on_main = [this](std::function<void()> task) { return main_.post(std::move(task)); };
    // Runs on the fake main thread and decodes at once, since later frames reuse the same file
    // names and would overwrite what this call was shown.
    h.set_icon = [this](const std::string& path) {
      Shown shown{path, decode_png(read_bytes(path))};
      std::lock_guard guard(lock_);
      shown_.push_back(std::move(shown));
    };
    h.icon_size = [this, icon_size] {
      ++size_queries_;
      return icon_size;
    };
    h.now_ms = [this] { return clock_ms_.load(); };
    return h;
  }

  std::vector<Shown> shown() {
    std::lock_guard guard(lock_);
    return shown_;
  }
  std::size_t count() {
    std::lock_guard guard(lock_);
    return shown_.size();
  }
  bool wait_for_count(std::size_t n) {
    return eventually([&] { return count() >= n; });
  }

  FakeMainThread& main() { return main_; }
  std::atomic<double>& clock_ms() { return clock_ms_; }
  int size_queries() const { return size_queries_.load(); }

 private:
  std::mutex lock_;
  std::vector<Shown> shown_;
  std::atomic<double> clock_ms_{0};
  std::atomic<int> size_queries_{0};
  // Declared last so it is destroyed first: its thread is joined before shown_ and lock_, which
  // queued tasks use, go away.
  FakeMainThread main_;
};

}  // namespace zuvo::app::testing
