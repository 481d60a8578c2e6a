/*
 * Imitates the V4L2 device calls a capture loop makes, using device nodes described in the public
 * nodes list and per-descriptor state in handles_, all guarded by mutex_. open hands out
 * increasing descriptor numbers. ioctl answers capability, format and frame-size queries from the
 * node's description. S_FMT fixes the buffer size that REQBUFS then allocates, so it must come
 * first. poll takes the next scripted capture from the node, copies it into the oldest queued
 * buffer, and DQBUF reports that buffer once. mmap returns the handle's own buffer storage, found
 * by dividing the offset from QUERYBUF by 4096.
 */
#include "support/fake_v4l2.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace zuvo::runtime::testing {
namespace {

// The buffer is zeroed and at most size - 1 bytes are copied, so the text always ends with a NUL
// even when cut short. size must not be zero.
void copy_text(__u8* out, std::size_t size, const std::string& text) {
  std::memset(out, 0, size);
  std::memcpy(out, text.data(), std::min(size - 1, text.size()));
}

// For NV12 this is only the luma row; S_FMT adds the chroma plane. Zero marks a compressed format,
// which has no row stride.
std::uint32_t bytes_per_pixel_row(std::uint32_t fourcc, std::uint32_t width) {
  switch (fourcc) {
    case V4L2_PIX_FMT_YUYV: return width * 2;
    case V4L2_PIX_FMT_RGB24:
    case V4L2_PIX_FMT_BGR24: return width * 3;
    case V4L2_PIX_FMT_NV12:
    case V4L2_PIX_FMT_GREY: return width;
    default: return 0;  // compressed
  }
}

}  // namespace

// Tests can compare this count before and after to see that every opened descriptor was closed.
int FakeV4l2::open_handles() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(handles_.size());
}

bool FakeV4l2::streaming(const std::string& path) const {
  std::lock_guard lock(mutex_);
  for (const auto& [fd, handle] : handles_) {
    // True if any open descriptor on that path is streaming, not just the first one found.
    if (nodes[handle.node].path == path && handle.streaming) return true;
  }
  return false;
}

std::vector<std::string> FakeV4l2::device_nodes() {
  std::vector<std::string> paths;
  for (const auto& node : nodes) paths.push_back(node.path);
  return paths;
}

std::string FakeV4l2::by_id_name(const std::string& path) {
  for (const auto& node : nodes) {
    if (node.path == path) return node.by_id;
  }
  return {};
}

// An unknown path fails with ENOENT, and a node's open_errno fails the open. Descriptor numbers
// come from a counter and are never reused.
int FakeV4l2::open(const std::string& path) {
  for (const auto& node : nodes) {
    // Outside the lock, as a real open blocks only its caller.
    if (node.path == path && node.open_delay.count() > 0) std::this_thread::sleep_for(node.open_delay);
  }
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].path != path) continue;
    if (nodes[i].open_errno) {
      errno = nodes[i].open_errno;
      return -1;
    }
    const int fd = next_fd_++;
    Handle handle;
    handle.node = i;
    handles_[fd] = std::move(handle);
    return fd;
  }
  errno = ENOENT;
  return -1;
}

int FakeV4l2::close(int fd) {
  std::lock_guard lock(mutex_);
  // erase returns the number of entries removed, so an unknown or already closed descriptor gives
  // EBADF.
  return handles_.erase(fd) ? 0 : (errno = EBADF, -1);
}

// Every request runs under the mutex. An unknown descriptor gives EBADF, and an unhandled request
// gives ENOTTY.
int FakeV4l2::ioctl(int fd, unsigned long request, void* arg) {
  std::lock_guard lock(mutex_);
  const auto found = handles_.find(fd);
  if (found == handles_.end()) {
    errno = EBADF;
    return -1;
  }
  Handle& h = found->second;
  FakeNode& node = nodes[h.node];
  auto fail = [](int error) {
    errno = error;
    return -1;
  };
  switch (request) {
    case VIDIOC_QUERYCAP: {
      auto* cap = static_cast<v4l2_capability*>(arg);
      *cap = {};
      copy_text(cap->card, sizeof cap->card, node.card);
      copy_text(cap->bus_info, sizeof cap->bus_info, node.bus_info);
      // Setting V4L2_CAP_DEVICE_CAPS tells the caller that device_caps holds this node's own
      // capabilities.
      cap->capabilities = node.caps | V4L2_CAP_DEVICE_CAPS;
      cap->device_caps = node.caps;
      return 0;
    }
    case VIDIOC_ENUM_FMT: {
      auto* desc = static_cast<v4l2_fmtdesc*>(arg);
      // Enumeration ends with EINVAL once the index passes the list, which is how callers know
      // they have reached the end.
      if (desc->index >= node.formats.size()) return fail(EINVAL);
      desc->pixelformat = node.formats[desc->index].fourcc;
      return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
      auto* size = static_cast<v4l2_frmsizeenum*>(arg);
      for (const auto& format : node.formats) {
        if (format.fourcc != size->pixel_format) continue;
        if (size->index >= format.sizes.size()) return fail(EINVAL);
        size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        size->discrete = {format.sizes[size->index].width, format.sizes[size->index].height};
        return 0;
      }
      return fail(EINVAL);
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
      auto* interval = static_cast<v4l2_frmivalenum*>(arg);
      for (const auto& format : node.formats) {
        if (format.fourcc != interval->pixel_format) continue;
        for (const auto& size : format.sizes) {
          if (size.width != interval->width || size.height != interval->height) continue;
          if (interval->index >= size.rates.size()) return fail(EINVAL);
          interval->type = V4L2_FRMIVAL_TYPE_DISCRETE;
          // The interval is 1/rate seconds, so a rate of 30 gives 1/30.
          interval->discrete = {1, size.rates[interval->index]};
          return 0;
        }
      }
      return fail(EINVAL);
    }
    // Any format is accepted unchanged. Worked sizes: YUYV 640x480 with no padding gives stride
    // 1280 and size 614400. NV12 640x480 gives stride 640 and size 460800. A compressed format
    // gives stride 0 and size width * height * 2.
    case VIDIOC_S_FMT: {
      auto* format = static_cast<v4l2_format*>(arg);
      auto& pix = format->fmt.pix;
      set_width = pix.width;
      set_height = pix.height;
      set_fourcc = pix.pixelformat;
      h.width = pix.width;
      h.height = pix.height;
      h.fourcc = pix.pixelformat;
      const std::uint32_t row = bytes_per_pixel_row(pix.pixelformat, pix.width);
      h.stride = row ? row + node.padding : 0;
      h.size_image = pix.pixelformat == V4L2_PIX_FMT_NV12 ? h.stride * pix.height * 3 / 2
                     : row                                 ? h.stride * pix.height
                                                           : pix.width * pix.height * 2;
      pix.bytesperline = h.stride;
      pix.sizeimage = h.size_image;
      return 0;
    }
    case VIDIOC_G_PARM: {
      auto* parm = static_cast<v4l2_streamparm*>(arg);
      parm->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
      parm->parm.capture.timeperframe = {1, h.fps};
      return 0;
    }
    case VIDIOC_S_PARM: {
      auto* parm = static_cast<v4l2_streamparm*>(arg);
      // A zero numerator is ignored. Otherwise the rate is the integer quotient, so 1/30 gives 30.
      if (parm->parm.capture.timeperframe.numerator) {
        h.fps = parm->parm.capture.timeperframe.denominator / parm->parm.capture.timeperframe.numerator;
      }
      return 0;
    }
    case VIDIOC_REQBUFS: {
      auto* request_buffers = static_cast<v4l2_requestbuffers*>(arg);
      // Buffers are reallocated at the current size_image and the queue is dropped. Any pointers
      // mmap handed out before this no longer point into live storage.
      h.buffers.assign(request_buffers->count, std::vector<std::uint8_t>(h.size_image));
      h.queued.clear();
      return 0;
    }
    case VIDIOC_QUERYBUF: {
      auto* buffer = static_cast<v4l2_buffer*>(arg);
      if (buffer->index >= h.buffers.size()) return fail(EINVAL);
      buffer->length = h.size_image;
      // mmap decodes this offset by dividing by 4096 to find the buffer index.
      buffer->m.offset = buffer->index * 4096;
      return 0;
    }
    case VIDIOC_QBUF: {
      auto* buffer = static_cast<v4l2_buffer*>(arg);
      if (buffer->index >= h.buffers.size()) return fail(EINVAL);
      h.queued.push_back(buffer->index);
      return 0;
    }
    case VIDIOC_STREAMON:
      if (node.streamon_errno) return fail(node.streamon_errno);
      h.streaming = true;
      return 0;
    case VIDIOC_STREAMOFF:
      ++streamoff_calls;
      h.streaming = false;
      return 0;
    case VIDIOC_DQBUF: {
      // DQBUF gives EAGAIN until poll has filled a buffer, and each filled buffer is reported only
      // once.
      if (!h.ready) return fail(EAGAIN);
      auto* buffer = static_cast<v4l2_buffer*>(arg);
      buffer->index = h.ready_index;
      buffer->bytesused = h.ready_bytes;
      // A damaged capture comes back as a filled buffer carrying the error flag.
      buffer->flags = h.damaged ? V4L2_BUF_FLAG_ERROR : 0;
      h.ready = false;
      return 0;
    }
    default: return fail(ENOTTY);
  }
}

int FakeV4l2::poll(int fd, int timeout_ms) {
  std::unique_lock lock(mutex_);
  auto found = handles_.find(fd);
  if (found == handles_.end()) return (errno = EBADF, -1);
  Handle& h = found->second;
  FakeNode& node = nodes[h.node];
  // With nothing to deliver, the call sleeps for at most 50 ms with the lock released, so other
  // calls can go on, and then reports a timeout.
  if (node.captures.empty() || !h.streaming || h.queued.empty()) {
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeout_ms, 50)));
    return 0;
  }
  // Each poll consumes one scripted capture. A timeout returns 0, an unplugged device returns
  // ENODEV, and a frame is copied into the oldest queued buffer.
  FakeCapture capture = std::move(node.captures.front());
  node.captures.pop_front();
  switch (capture.kind) {
    case FakeCapture::Kind::timeout: return 0;
    case FakeCapture::Kind::unplugged: return (errno = ENODEV, -1);
    case FakeCapture::Kind::damaged:
    case FakeCapture::Kind::frame: break;
  }
  const std::uint32_t index = h.queued.front();
  h.queued.pop_front();
  auto& storage = h.buffers[index];
  // Captures larger than the buffer are cut to its size, and bytesused reports the copied length.
  std::copy_n(capture.bytes.begin(), std::min(capture.bytes.size(), storage.size()), storage.begin());
  h.ready = true;
  h.ready_index = index;
  h.ready_bytes = static_cast<std::uint32_t>(std::min(capture.bytes.size(), storage.size()));
  h.damaged = capture.kind == FakeCapture::Kind::damaged;
  return 1;
}

void* FakeV4l2::mmap(std::size_t length, int fd, off_t offset) {
  std::lock_guard lock(mutex_);
  auto found = handles_.find(fd);
  if (found == handles_.end()) return MAP_FAILED;
  auto& buffers = found->second.buffers;
  // The index comes from the offset given by QUERYBUF. A length larger than the buffer is refused.
  const auto index = static_cast<std::size_t>(offset / 4096);
  if (index >= buffers.size() || buffers[index].size() < length) return MAP_FAILED;
  return buffers[index].data();
}

// The mapped memory belongs to the handle's buffers, so unmapping has nothing to release.
int FakeV4l2::munmap(void*, std::size_t) { return 0; }

}  // namespace zuvo::runtime::testing
