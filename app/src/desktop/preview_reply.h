// The replies of the "zozodived" scheme, which serves the main page the latest analysed
// camera frame as a JPEG: every request, whatever its path or query, gets the frame in
// the preview slot (200, with its sequence number in "X-Seq"), or 204 without one, or 500
// when it cannot be encoded. Every reply allows any origin and forbids caching.
//
// frame_response runs on one of the scheme's worker threads: it holds the preview slot's
// lock only to copy the shared reference, then encodes without any lock. At most
// kMostPreviewWorkers requests are encoded at once; the gate answers the rest at once
// with 204, which the page treats like "no frame yet" and asks again later.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "zuvo/runtime/runtime_shared.h"

namespace zuvo::app {

inline constexpr const char* kPreviewScheme = "zozodived";
inline constexpr int kMostPreviewWorkers = 4;

struct SchemeReply {
  std::uint16_t status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in sending order
  std::vector<std::uint8_t> body;
};

// 204 or 500: "Access-Control-Allow-Origin: *", "Cache-Control: no-store", no body.
SchemeReply empty_frame_response(std::uint16_t status);

// The latest frame as the scheme's reply.
SchemeReply frame_response(runtime::RuntimeShared& shared);

// Counts the requests being encoded. A ticket holds one place until it is destroyed.
class PreviewWorkerGate {
 public:
  explicit PreviewWorkerGate(int most = kMostPreviewWorkers) : most_(most) {}

  class Ticket {
   public:
    Ticket() = default;
    explicit Ticket(PreviewWorkerGate* gate) : gate_(gate) {}
    Ticket(Ticket&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
    Ticket& operator=(Ticket&& other) noexcept;
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket();
    explicit operator bool() const { return gate_ != nullptr; }

   private:
    PreviewWorkerGate* gate_ = nullptr;
  };

  // A ticket, or an empty one when `most` requests are already in flight.
  Ticket try_enter();
  int in_flight() const { return in_flight_.load(); }

 private:
  const int most_;
  std::atomic<int> in_flight_{0};
};

}  // namespace zuvo::app
