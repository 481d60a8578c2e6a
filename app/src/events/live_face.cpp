/*
 * Maps a live readout onto the tray face. Each score, raw and relative reading is first made
 * finite and float-sized, with a fallback, then rescaled by fixed thresholds into the face
 * parameters. The result is wrapped with a mode, a preset and a tone.
 */
#include "events/live_face.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace zuvo::app {
namespace {

// NaN maps to 0, because std::clamp would pass it through unchanged.
float clamp01(float value) { return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f); }

// A readout number in single precision; beyond the float range it saturates.
float reading(double value, float fallback) {
  if (!std::isfinite(value)) return fallback;
  return static_cast<float>(std::clamp(value, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

float reading(const std::optional<double>& value, float fallback) {
  return value ? reading(*value, fallback) : fallback;
}

}  // namespace

std::optional<FaceParams> face_params_from_live(const core::Live& live) {
  if (!live.present) return std::nullopt;
  // Without scores the face is relaxed: every parameter is 0 except eye_open, which is 1.
  const core::Scores absent_scores{.smile = 0, .browEase = 1, .eyeEase = 1, .mouthEase = 1};
  const core::Scores& scores = live.scores ? *live.scores : absent_scores;
  const float smile = reading(scores.smile, 0);
  const float mouth_ease = reading(scores.mouthEase, 1);
  const float eye_ease = reading(scores.eyeEase, 1);
  const float brow_ease = reading(scores.browEase, 1);
  const float blink = live.raw ? reading(live.raw->blink, 0) : 0.0f;
  const float jaw_open = live.rel ? reading(live.rel->jawOpen, 0) : 0.0f;
  const float brow_up = live.rel ? reading(live.rel->browUp, 0) : 0.0f;
  const float roll = reading(live.roll, 0);
  const float yaw = reading(live.yaw, 0);
  const float pitch = reading(live.pitch, 0);

  FaceParams p;
  // For example, smile 0.05 gives 0, 0.525 gives 0.5, and 1 gives 1.
  p.smile = clamp01((smile - 0.05f) / 0.95f);
  p.mouth_tension = clamp01((1.0f - mouth_ease - 0.1f) / 0.9f);
  p.jaw_open = clamp01((jaw_open - 0.04f) / 0.46f);
  // An eye ease of 0 narrows the eyes to 0.55 at most. A blink rising from 0.3 to 0.65 closes them
  // fully; for example, blink 0.475 halves eye_open.
  p.eye_open = (1.0f - 0.45f * clamp01((1.0f - eye_ease - 0.1f) / 0.9f)) * (1.0f - clamp01((blink - 0.3f) / 0.35f));
  p.brow_furrow = clamp01((1.0f - brow_ease - 0.1f) / 0.9f);
  // For example, brow_up 0.35 gives 0.5, and 0.6 or more gives 1.
  p.brow_raise = clamp01(2.0f * (brow_up - 0.1f));
  p.roll = std::clamp(roll, -28.0f, 28.0f);
  // The sign flips: a yaw of 25 gives -1.
  p.yaw = std::clamp(yaw / -25.0f, -1.0f, 1.0f);
  p.pitch = std::clamp(pitch / 22.0f, -1.0f, 1.0f);
  return p;
}

LiveFace parse_live_face(const core::Live& live) {
  LiveFace face;
  const std::optional<FaceParams> params = face_params_from_live(live);
  if (!params) {
    face.mode = TrayFaceMode::starting;
    return face;
  }
  face.mode = TrayFaceMode::face;
  face.params = *params;
  face.preset = live.faceState == core::FaceState::smile ? 2 : live.faceState == core::FaceState::tense ? 3 : 1;
  face.tone = live.tone == core::Tone::strain  ? FaceTone::strain
              : live.tone == core::Tone::smile ? FaceTone::smile
                                               : FaceTone::plain;
  return face;
}

}  // namespace zuvo::app
