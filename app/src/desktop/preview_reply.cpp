/*
 * Builds the preview scheme's replies from the shared preview slot and limits how many are encoded
 * at once. A PreviewWorkerGate hands out move-only tickets, each holding one place in an atomic
 * counter until it is destroyed or overwritten.
 */
#include "desktop/preview_reply.h"

#include <mutex>

#include "zuvo/runtime/preview_jpeg.h"

namespace zuvo::app {

SchemeReply empty_frame_response(std::uint16_t status) {
  return {.status = status, .headers = {{"Access-Control-Allow-Origin", "*"}, {"Cache-Control", "no-store"}}, .body = {}};
}

SchemeReply frame_response(runtime::RuntimeShared& shared) {
  std::shared_ptr<const runtime::PreviewFrame> frame;
  {
    std::lock_guard lock(shared.preview_slot_lock);
    // Copying the shared pointer under the lock keeps the frame alive while it is encoded, even if
    // the slot is replaced meanwhile.
    frame = shared.preview_slot;
  }
  if (!frame) return empty_frame_response(204);
  auto jpeg = runtime::encode_preview_jpeg(frame->frame);
  if (!jpeg) return empty_frame_response(500);
  return {.status = 200,
          .headers = {{"Content-Type", "image/jpeg"},
                      {"X-Seq", std::to_string(frame->seq)},
                      {"Access-Control-Allow-Origin", "*"},
                      {"Access-Control-Expose-Headers", "X-Seq"},
                      {"Cache-Control", "no-store"}},
          .body = std::move(jpeg->jpeg)};
}

PreviewWorkerGate::Ticket& PreviewWorkerGate::Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    // This ticket gives up its own place before it takes over the other's, so the count stays one
    // per live ticket.
    if (gate_ != nullptr) gate_->in_flight_.fetch_sub(1);
    gate_ = std::exchange(other.gate_, nullptr);
  }
  return *this;
}

PreviewWorkerGate::Ticket::~Ticket() {
  if (gate_ != nullptr) gate_->in_flight_.fetch_sub(1);
}

PreviewWorkerGate::Ticket PreviewWorkerGate::try_enter() {
  int current = in_flight_.load();
  // On failure compare_exchange_weak reloads current, so the loop retries until it takes a place
  // or the count reaches most_. With most_ 4 and 3 in flight, the count becomes 4 and a ticket is
  // returned; at 4 the loop never runs.
  while (current < most_) {
    if (in_flight_.compare_exchange_weak(current, current + 1)) return Ticket(this);
  }
  return Ticket();
}

}  // namespace zuvo::app
