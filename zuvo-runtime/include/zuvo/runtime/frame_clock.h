// Frame time: a run clock that every frame a source hands over moves on by one fixed step.
// What a run decides by time (the rate cap, the session's seconds, calibration phases, the
// lost-camera bound) then follows the frames alone, however fast or slowly a loaded machine
// analyses them, and no frame is skipped that the rate cap would not skip at full speed.
//
// The runtime's tests play frames through a run with it, and so does the app when a test
// asks for frame time over recorded frames (ZUVO_FRAME_TIME); a camera always runs on the
// process clocks. Whoever else talks to the session while such a run goes (the shell's
// commands) must read the same clock, or its times would not match the run's.
//
// The source moves the clock on (on the analysis thread); anyone reads it from any thread.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>

#include "zuvo/runtime/clock.h"
#include "zuvo/runtime/frame_source.h"
#include "zuvo/runtime/runner.h"

namespace zuvo::runtime {

class FrameClock {
 public:
  // Starts at a whole millisecond of the process clock and at the wall time of now.
  explicit FrameClock(double step_ms)
      : step_ms_(step_ms), origin_ms_(std::floor(monotonic_ms())), wall_origin_ms_(wall_clock_ms()) {}

  // The time of the next frame. Each time is the origin plus a whole number of steps,
  // never a running sum, so steps of whole milliseconds stay exact.
  void advance() { steps_.fetch_add(1); }

  std::uint64_t steps() const { return steps_.load(); }
  double step_ms() const { return step_ms_; }
  double now_ms() const { return origin_ms_ + static_cast<double>(steps_.load()) * step_ms_; }
  std::int64_t wall_ms() const {
    return wall_origin_ms_ + static_cast<std::int64_t>(std::llround(static_cast<double>(steps_.load()) * step_ms_));
  }

 private:
  double step_ms_;
  double origin_ms_;
  std::int64_t wall_origin_ms_;
  std::atomic<std::uint64_t> steps_{0};
};

// The clock as a run reads it; the run keeps the clock alive.
inline RunClock run_clock_of(std::shared_ptr<FrameClock> clock) {
  return RunClock{.now_ms = [clock] { return clock->now_ms(); }, .wall_ms = [clock] { return clock->wall_ms(); }};
}

// Moves the clock on by one step before each frame (or failure) of the source it wraps.
class ClockedSource final : public FrameSource {
 public:
  ClockedSource(std::unique_ptr<FrameSource> inner, std::shared_ptr<FrameClock> clock)
      : inner_(std::move(inner)), clock_(std::move(clock)) {}

  SourceInfo info() const override { return inner_->info(); }
  std::expected<Frame, std::string> next_frame() override {
    auto frame = inner_->next_frame();
    clock_->advance();
    return frame;
  }

 private:
  std::unique_ptr<FrameSource> inner_;
  std::shared_ptr<FrameClock> clock_;
};

}  // namespace zuvo::runtime
