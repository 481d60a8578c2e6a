// One recorded measuring run as the analysis thread reports it: every kind of runtime event
// in the order a run sends them, with values that reach the corners of the payload forms
// (texts that are dictionary keys, a stop message with a known prefix and a cause, absent
// and non-finite numbers, a mesh of 478 points with coordinates outside the frame, below
// 0.001 and negative zero, and the face-lost mesh).
//
// The runtime's tests feed it to zuvo-measure's printer and the shell's tests to the app's
// event sink; both compare what comes out with texts kept beside the tests, so a change in
// how an event is written shows as a changed byte.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "zuvo/core/invitations.h"
#include "zuvo/core/routines.h"
#include "zuvo/core/session_event.h"
#include "zuvo/runtime/run_event.h"

namespace zuvo::runtime::testing {

// 478 face landmarks on a 640 × 480 frame as the runner writes them: the fraction divided
// in single precision, then rounded half away from zero to four decimals. The first points
// are the awkward ones; the rest come from a fixed pseudo-random walk over a little more
// than the frame.
inline std::vector<std::array<double, 2>> recorded_mesh_points() {
  constexpr float kWidth = 640.0F;
  constexpr float kHeight = 480.0F;
  auto fraction = [](float position, float extent) {
    return std::round(static_cast<double>(position / extent) * 10'000.0) / 10'000.0;
  };
  const std::vector<std::array<float, 2>> awkward = {
      {0.0F, 0.0F},          {640.0F, 480.0F},     {-0.01F, 0.03F},  {0.064F, 0.048F},
      {-20.5F, 500.25F},     {7000.0F, -3.5F},     {319.99F, 240.01F}, {std::numeric_limits<float>::quiet_NaN(), 1.0F},
      {1.0e9F, 123456.0F},   {0.0064F, 479.9999F},
  };
  std::vector<std::array<double, 2>> points;
  for (const auto& [x, y] : awkward) points.push_back({fraction(x, kWidth), fraction(y, kHeight)});
  std::uint32_t state = 0x2545F491U;
  auto next = [&state] {
    state = state * 1'664'525U + 1'013'904'223U;
    return static_cast<float>(state >> 8) / static_cast<float>(1U << 24);
  };
  while (points.size() < 478) {
    const float x = (next() * 1.2F - 0.1F) * kWidth;
    const float y = (next() * 1.2F - 0.1F) * kHeight;
    points.push_back({fraction(x, kWidth), fraction(y, kHeight)});
  }
  return points;
}

inline core::Live recorded_live_face() {
  core::Live live;
  live.present = true;
  live.rel = core::Signals{
      .smile = 0.0, .furrow = 0.31, .squint = 0.125, .frown = 0.2, .browUp = 0.45, .jawOpen = 0.27, .blink = 0.0};
  live.raw = core::Signals{
      .smile = 0.05, .furrow = 0.4, .squint = 0.2, .frown = 0.25, .browUp = 0.5, .jawOpen = 0.3, .blink = 0.7};
  live.closeness = 1.0833333333333333;
  live.distance = 48.5;
  live.pitch = -6.25;
  live.roll = 31.0;
  live.yaw = std::numeric_limits<double>::quiet_NaN();
  live.posture = core::Posture{.score = 0.62, .issue = core::PostureIssue::lean};
  live.faceState = core::FaceState::tense;
  live.tone = core::Tone::strain;
  live.scores = core::Scores{.smile = 0.1, .browEase = 0.35, .eyeEase = 0.55, .mouthEase = 0.8};
  return live;
}

inline std::vector<core::SessionEvent> recorded_session_events() {
  core::Sample sample{.t = 1'718'000'000'000,
                      .frames = 15,
                      .present = true,
                      .closeness = 1.05,
                      .blinks = 1,
                      .posture = std::nullopt,
                      .smile = 0.02,
                      .furrow = 0.33,
                      .squint = 0.1,
                      .frown = 0.0,
                      .browUp = 0.2,
                      .jawOpen = 0.05,
                      .blink = 0.12};
  core::Status status{.sinceSmileSec = 95, .blinkPerMin = std::nullopt, .furrowDuty = 0.4, .firedCount = 2};
  core::Baseline baseline;
  baseline.signals = core::Signals{
      .smile = 0.01, .furrow = 0.02, .squint = 0.03, .frown = 0.04, .browUp = 0.05, .jawOpen = 0.06, .blink = 0.07};
  baseline.distance = 52.0;
  baseline.pitch = 3.5;
  baseline.roll = std::nullopt;
  baseline.yaw = -1.25;
  baseline.drop = 0.0;
  baseline.frames = 88;
  baseline.at = 1'718'000'100'000;
  baseline.range = core::Range{.smile = 0.5, .furrow = 0.25, .squint = 0.2, .frown = 0.3};

  core::RoutineRun neck = core::routine_start(core::RoutineId::neck);
  core::ExerciseState first_step = core::exercise_state(neck);
  core::ExerciseState second_step = first_step;
  second_step.index = 1;
  second_step.progress = 0.5;
  second_step.overall = 0.3;
  second_step.closeness = 0.9;
  second_step.onTarget = true;
  second_step.elapsedMs = 6'500.0;
  second_step.remainingSec = 14;

  return {
      core::Live{},
      recorded_live_face(),
      core::SecondEvent{.sample = sample, .status = status},
      core::CalibrationPhaseProgress{.phase = core::CalibrationPhase::smile,
                                     .index = 1,
                                     .total = 5,
                                     .progress = 0.5,
                                     .remainingMs = 1'500.0,
                                     .totalRemainingMs = 13'500.0},
      core::CalibrationDoneEvent{.baseline = baseline,
                                 .weak = {core::CalibrationPhase::squint, core::CalibrationPhase::frown}},
      core::CalibrationFailedEvent{},
      core::InviteEvent{.invite = core::nudge_invite(core::NudgeId::posture), .t = -5},
      core::InviteClosedEvent{.reason = core::InviteEnd::accepted},
      first_step,
      second_step,
      core::ExerciseDoneEvent{.routine = core::RoutineId::neck, .elapsedMs = 21'000.5, .today = 3, .streak = 12},
      core::InviteEvent{.invite = core::rotation_invite(core::RoutineId::eyes), .t = 1'718'000'200'000},
      core::InviteClosedEvent{.reason = core::InviteEnd::snoozed},
      core::ExerciseCancelledEvent{},
  };
}

// The run: "started" (a fallen-back camera's note and a stored baseline), every session
// event, a mesh, the face-lost mesh, "perf", one more second, and "stopped" after a lost
// camera.
inline std::vector<RunEvent> recorded_run() {
  std::vector<RunEvent> run;
  run.push_back(StartedEvent{.source = {.id = "usb-046d_C920-video-index0",
                                        .label = "HD Pro Webcam C920",
                                        .width = 640,
                                        .height = 480,
                                        .fps = 30},
                             .note = "「選んだカメラ」が見つからないため、既定のカメラを使っています。",
                             .baseline_at = 1'718'000'100'000});
  for (core::SessionEvent& event : recorded_session_events()) run.push_back(std::move(event));
  run.push_back(MeshEvent{.seq = 41, .points = recorded_mesh_points()});
  run.push_back(MeshEvent{.seq = 42, .points = std::nullopt});
  run.push_back(PerfEvent{.infer_ms = std::round(187.4 / 15 * 10.0) / 10.0, .fps = 15});

  // The next second's readout, printed with that analysis time.
  core::Sample later{.t = 1'718'000'001'000, .frames = 14, .present = false, .posture = 0.75};
  later.smile = std::numeric_limits<double>::quiet_NaN();
  run.push_back(core::SessionEvent(core::SecondEvent{
      .sample = later, .status = {.sinceSmileSec = 96, .blinkPerMin = 14.25, .furrowDuty = 0.375}}));

  run.push_back(StoppedEvent{
      .message = "カメラとの接続が切れました。つなぎ直してから、もう一度開始してください: 映像を読み解けません: bad marker"});
  return run;
}

}  // namespace zuvo::runtime::testing
