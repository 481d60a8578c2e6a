/*
 * Runs the tray face's drawing loop. next_cycle copies the shared state under its lock; after the
 * first cycle it first waits on the condition variable until the generation moves, unless the live
 * face is showing. run_loop hands each copy and the elapsed milliseconds to the animation and
 * gives any image it returns to the output. While the animation reports itself animated, each
 * cycle ends with a timed wait of one step. tray_face_loop wraps the loop so an exception is
 * logged instead of leaving the thread.
 */
#include "tray/tray_face_thread.h"

#include <chrono>
#include <exception>
#include <string>
#include <thread>

#include "tray/tray_face_animation.h"
#include "zuvo/core/diagnostics.h"
#include "zuvo/runtime/detached_thread.h"

namespace zuvo::app {
namespace {

// Copies the state for the next cycle, sleeping while nothing changed; none when the
// thread must end.
std::optional<TrayFaceFields> next_cycle(TrayFaceState& state, bool first, std::uint64_t seen) {
  std::unique_lock guard(state.lock);
  if (state.fields.stop) return std::nullopt;
  if (!first) {
    for (;;) {
      const TrayFaceFields& f = state.fields;
      // The live face never waits here: each call returns at once, and the pace comes only from
      // the step wait in run_loop.
      if (f.live && f.mode == TrayFaceMode::face) break;
      if (f.generation != seen) break;
      state.wake.wait(guard);
      if (state.fields.stop) return std::nullopt;
    }
  }
  return state.fields;
}

void run_loop(TrayFaceState& state, TrayFaceOutput& output) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  TrayFaceAnimation animation;
  bool first = true;
  std::uint64_t seen = 0;
  for (;;) {
    const auto copy = next_cycle(state, first, seen);
    if (!copy) return;
    first = false;
    // Recording the generation of the copy just taken means a change made while this cycle draws
    // is seen on the next call, which then returns without sleeping.
    seen = copy->generation;
    const double now_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (auto image = animation.cycle(*copy, now_ms)) {
      if (!output.apply(std::move(*image), copy->size)) return;
    }
    if (animation.animated()) {
      // A state change does not cut the step short; only the end of the thread does.
      std::unique_lock guard(state.lock);
      state.wake.wait_for(guard, std::chrono::duration<double, std::milli>(kAnimationStepMs),
                          [&] { return state.fields.stop; });
    }
  }
}

}  // namespace

void tray_face_loop(TrayFaceState& state, TrayFaceOutput& output) {
  try {
    run_loop(state, output);
  } catch (const std::exception& error) {
    core::log_diagnostic(std::string("tray face thread ended: ") + error.what());
  } catch (...) {
    core::log_diagnostic("tray face thread ended by an unknown failure");
  }
}

bool start_tray_face_thread(std::shared_ptr<TrayFaceState> state, std::shared_ptr<TrayFaceOutput> output) {
  // The lambda owns both shared pointers, so the state and the output stay alive for as long as
  // the detached thread runs, whatever the caller drops.
  auto started = runtime::start_detached_thread(
      "zuvo-trayface", [state = std::move(state), output = std::move(output)] { tray_face_loop(*state, *output); });
  if (!started) core::log_diagnostic("tray face thread not started: " + started.error());
  return started.has_value();
}

}  // namespace zuvo::app
