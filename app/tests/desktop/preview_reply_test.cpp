/*
 * Tests for the preview reply, which answers a request with the latest frame in the shared preview
 * slot, and for the gate that limits concurrent preview workers. Frames are put in the slot under
 * its lock, then `frame_response` encodes the newest one. Every reply carries the cross-origin and
 * no-store headers.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "desktop/preview_reply.h"
#include "support/jpeg_size.h"
#include "support/session_fixture.h"

namespace zuvo::app {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

std::unique_ptr<runtime::RuntimeShared> shared_block() {
  return std::make_unique<runtime::RuntimeShared>(
      "/nonexistent", testing::test_session(std::make_shared<testing::DayFilesInMemory>()), runtime::BaselineMap{});
}

// Replaces the slot with a frame of the given size whose pixels are all 0x80, tagged with `seq`.
// `bytes` can deliberately disagree with width × height.
void put_frame(runtime::RuntimeShared& shared, std::uint32_t width, std::uint32_t height, std::uint64_t seq,
               std::size_t bytes) {
  runtime::Frame frame;
  frame.width = width;
  frame.height = height;
  frame.data.assign(bytes, 0x80);
  std::lock_guard lock(shared.preview_slot_lock);
  shared.preview_slot = std::make_shared<const runtime::PreviewFrame>(runtime::PreviewFrame{std::move(frame), seq});
}

TEST(PreviewReply, WithoutAFrameAnswers204AndTheTwoHeaders) {
  const auto shared = shared_block();
  const SchemeReply reply = frame_response(*shared);
  EXPECT_EQ(reply.status, 204);
  EXPECT_EQ(reply.headers, (Headers{{"Access-Control-Allow-Origin", "*"}, {"Cache-Control", "no-store"}}));
  EXPECT_TRUE(reply.body.empty());
}

TEST(PreviewReply, ServesTheLatestFrameAsAJpegAtMost800Wide) {
  const auto shared = shared_block();
  const struct {
    std::uint32_t width, height;
    int jpeg_width, jpeg_height;
  } cases[] = {{1920, 1080, 640, 360}, {800, 600, 800, 600}, {640, 480, 640, 480}, {801, 10, 400, 5}};
  std::uint64_t seq = 41;
  for (const auto& c : cases) {
    // Three bytes per pixel. The width is widened to `size_t` before multiplying so the product
    // cannot wrap in 32 bits.
    put_frame(*shared, c.width, c.height, ++seq, std::size_t{c.width} * c.height * 3);
    const SchemeReply reply = frame_response(*shared);
    ASSERT_EQ(reply.status, 200);
    // X-Seq carries the slot's sequence number, and the expose header lets page scripts read it
    // across origins.
    EXPECT_EQ(reply.headers, (Headers{{"Content-Type", "image/jpeg"},
                                      {"X-Seq", std::to_string(seq)},
                                      {"Access-Control-Allow-Origin", "*"},
                                      {"Access-Control-Expose-Headers", "X-Seq"},
                                      {"Cache-Control", "no-store"}}));
    EXPECT_EQ(testing::jpeg_size(reply.body), (std::pair{c.jpeg_width, c.jpeg_height})) << c.width;
  }
}

TEST(PreviewReply, AFrameThatCannotBeEncodedAnswers500) {
  const auto shared = shared_block();
  put_frame(*shared, 64, 64, 1, 10);  // too few bytes for its size
  const SchemeReply reply = frame_response(*shared);
  EXPECT_EQ(reply.status, 500);
  // A failed encode sends the same two headers as the empty 204 reply.
  EXPECT_EQ(reply.headers, (Headers{{"Access-Control-Allow-Origin", "*"}, {"Cache-Control", "no-store"}}));
}

// A ticket holds a place until it is destroyed or overwritten. A moved-from ticket is empty and
// gives nothing back, so the count stays at 4 after the move.
TEST(PreviewReply, TheGateLetsFourWorkersThroughAtOnce) {
  PreviewWorkerGate gate;
  std::vector<PreviewWorkerGate::Ticket> tickets;
  for (int i = 0; i < 4; ++i) {
    tickets.push_back(gate.try_enter());
    EXPECT_TRUE(tickets.back()) << i;
  }
  EXPECT_FALSE(gate.try_enter());
  EXPECT_EQ(gate.in_flight(), 4);
  tickets.pop_back();
  EXPECT_EQ(gate.in_flight(), 3);
  PreviewWorkerGate::Ticket again = gate.try_enter();
  EXPECT_TRUE(again);
  PreviewWorkerGate::Ticket moved = std::move(again);
  EXPECT_FALSE(again);
  EXPECT_EQ(gate.in_flight(), 4);
  tickets.clear();
  moved = PreviewWorkerGate::Ticket();
  EXPECT_EQ(gate.in_flight(), 0);
}

// Eight threads race 2000 attempts each. Each admitted thread reads the count while holding its
// ticket and raises `most_seen` by compare-and-swap. Once every ticket has gone, the count must be
// back to zero.
TEST(PreviewReply, TheGateNeverAdmitsMoreThanItsLimitUnderContention) {
  PreviewWorkerGate gate;
  std::atomic<int> most_seen{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        const PreviewWorkerGate::Ticket ticket = gate.try_enter();
        if (!ticket) continue;
        const int now = gate.in_flight();
        int seen = most_seen.load();
        while (now > seen && !most_seen.compare_exchange_weak(seen, now)) {
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_LE(most_seen.load(), kMostPreviewWorkers);
  EXPECT_EQ(gate.in_flight(), 0);
}

}  // namespace
}  // namespace zuvo::app
