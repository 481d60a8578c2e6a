// A scripted V4L2 driver behind the V4l2Io seam: nodes with capabilities, formats, sizes
// and frame rates, and a queue of what each poll/dequeue yields.
#pragma once

#include <linux/videodev2.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "v4l2_io.h"

namespace zuvo::runtime::testing {

struct FakeSize {
  std::uint32_t width;
  std::uint32_t height;
  std::vector<std::uint32_t> rates;  // frames per second
};

struct FakeFormat {
  std::uint32_t fourcc;
  std::vector<FakeSize> sizes;
};

// What one poll + dequeue gives.
struct FakeCapture {
  enum class Kind { frame, timeout, unplugged, damaged } kind = Kind::frame;
  std::vector<std::uint8_t> bytes;
};

struct FakeNode {
  std::string path;
  std::string card = "Fake Camera";
  std::string bus_info = "usb-0000:00:14.0-1";
  std::string by_id;  // empty: no /dev/v4l/by-id link
  std::uint32_t caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
  int open_errno = 0;      // e.g. EACCES
  // Slow-open mode: each open of the node takes this long, like a USB camera waking up.
  std::chrono::milliseconds open_delay{0};
  int streamon_errno = 0;  // e.g. EBUSY
  std::uint32_t padding = 0;  // extra bytes at the end of each row
  std::vector<FakeFormat> formats;
  std::deque<FakeCapture> captures;  // empty: every poll times out
};

class FakeV4l2 final : public V4l2Io {
 public:
  std::vector<FakeNode> nodes;

  // Observations for the tests.
  int open_handles() const;
  bool streaming(const std::string& path) const;
  std::uint32_t set_width = 0, set_height = 0, set_fourcc = 0;
  int streamoff_calls = 0;

  std::vector<std::string> device_nodes() override;
  std::string by_id_name(const std::string& node) override;
  int open(const std::string& node) override;
  int close(int fd) override;
  int ioctl(int fd, unsigned long request, void* arg) override;
  int poll(int fd, int timeout_ms) override;
  void* mmap(std::size_t length, int fd, off_t offset) override;
  int munmap(void* address, std::size_t length) override;

 private:
  struct Handle {
    std::size_t node;
    bool streaming = false;
    std::uint32_t width = 0, height = 0, fourcc = 0, stride = 0, size_image = 0, fps = 30;
    std::vector<std::vector<std::uint8_t>> buffers;
    std::deque<std::uint32_t> queued;
    std::uint32_t ready_index = 0;
    bool ready = false;
    bool damaged = false;
    std::uint32_t ready_bytes = 0;
  };
  mutable std::mutex mutex_;
  std::map<int, Handle> handles_;
  int next_fd_ = 100;
};

}  // namespace zuvo::runtime::testing
