/*
 * Keeps the tray face's shared fields under one mutex. When a change matters, it raises a
 * generation counter and notifies a condition variable. The size and live setters compare before
 * storing, so an equal value does not wake the face. The file also turns a live session payload
 * into clamped face parameters, and picks the icon pixel size for a monitor scale.
 */
#include "zuvo/app/tray_face_state.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <nlohmann/json.hpp>

namespace zuvo::app {
namespace {

void bump(TrayFaceState& state) {
  ++state.fields.generation;
  state.wake.notify_all();
}

// std::clamp passes NaN through, because both of its comparisons are false; hence the explicit
// check.
float clamp01(float value) { return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f); }

// A JSON number as single precision; doubles beyond the float range saturate.
float narrow(double value) {
  if (std::isnan(value)) return NAN;
  // Converting a double outside the float range is undefined behaviour, so the value is clamped
  // first. An infinity becomes ±FLT_MAX.
  return static_cast<float>(std::clamp(value, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

float number_or(const nlohmann::json& object, const char* key, float fallback) {
  if (!object.is_object()) return fallback;
  const auto found = object.find(key);
  // JSON booleans do not count as numbers here, so true or false also gives the fallback.
  if (found == object.end() || !found->is_number()) return fallback;
  return narrow(found->get<double>());
}

const nlohmann::json& member(const nlohmann::json& object, const char* key) {
  static const nlohmann::json kNull;
  const auto found = object.find(key);
  // A missing key yields a static null, which number_or treats as no object, so each of its keys
  // takes its fallback.
  return found == object.end() ? kNull : *found;
}

bool same_params(const FaceParams& a, const FaceParams& b) {
  const auto left = a.as_array(), right = b.as_array();
  for (std::size_t i = 0; i < FaceParams::kCount; ++i) {
    // Written as !(==) so that a NaN parameter never counts as unchanged, and so always wakes the
    // face.
    if (!(left[i] == right[i])) return false;
  }
  return true;
}

}  // namespace

TrayFaceState::TrayFaceState(bool live, std::uint32_t size) {
  fields.live = live;
  fields.size = size;
}

TrayFaceFields TrayFaceState::snapshot() const {
  std::lock_guard guard(lock);
  return fields;
}

void set_tray_face_size(TrayFaceState& state, std::uint32_t size) {
  std::lock_guard guard(state.lock);
  const bool changed = state.fields.size != size;
  state.fields.size = size;
  if (changed) bump(state);
}

void set_tray_face_live(TrayFaceState& state, bool live) {
  std::lock_guard guard(state.lock);
  const bool changed = state.fields.live != live;
  state.fields.live = live;
  if (changed) bump(state);
}

void set_tray_face_state(TrayFaceState& state, TrayFaceMode mode, std::uint8_t preset, FaceTone tone,
                         const FaceParams& params) {
  std::lock_guard guard(state.lock);
  TrayFaceFields& f = state.fields;
  bool wake = true;
  // A new mode always wakes the face. The same non-face mode never does, whatever the other
  // fields. In face mode a change of params or tone wakes it; with both unchanged, only a new
  // preset does. The fields are stored in every case.
  if (mode == f.mode) {
    if (mode != TrayFaceMode::face) {
      wake = false;
    } else if (same_params(params, f.params) && tone == f.tone) {
      wake = preset != f.preset;
    }
  }
  f.mode = mode;
  f.preset = preset;
  f.tone = tone;
  f.params = params;
  if (wake) bump(state);
}

void stop_tray_face(TrayFaceState& state) {
  std::lock_guard guard(state.lock);
  state.fields.stop = true;
  bump(state);
}

std::optional<FaceParams> face_params_from_payload(const nlohmann::json& payload) {
  if (!payload.is_object()) return std::nullopt;
  const auto present = payload.find("present");
  // Only a boolean present that is true gives parameters. A missing member, or a value such as 1,
  // gives none.
  if (present == payload.end() || !present->is_boolean() || !present->get<bool>()) return std::nullopt;

  const auto& scores = member(payload, "scores");
  const auto& raw = member(payload, "raw");
  const auto& rel = member(payload, "rel");
  const float smile = number_or(scores, "smile", 0);
  const float mouth_ease = number_or(scores, "mouthEase", 1);
  const float eye_ease = number_or(scores, "eyeEase", 1);
  const float brow_ease = number_or(scores, "browEase", 1);
  const float blink = number_or(raw, "blink", 0);
  const float jaw_open = number_or(rel, "jawOpen", 0);
  const float brow_up = number_or(rel, "browUp", 0);
  const float roll = number_or(payload, "roll", 0);
  const float yaw = number_or(payload, "yaw", 0);
  const float pitch = number_or(payload, "pitch", 0);

  FaceParams p;
  // Worked values: smile 0.525 gives 0.5, and jaw_open 0.27 gives 0.5. eye_open is 1 at the
  // defaults, 0.55 with eyeEase 0, and 0 once blink reaches 0.65. browUp 0.35 gives brow_raise
  // 0.5.
  p.smile = clamp01((smile - 0.05f) / 0.95f);
  p.mouth_tension = clamp01((1.0f - mouth_ease - 0.1f) / 0.9f);
  p.jaw_open = clamp01((jaw_open - 0.04f) / 0.46f);
  p.eye_open = (1.0f - 0.45f * clamp01((1.0f - eye_ease - 0.1f) / 0.9f)) * (1.0f - clamp01((blink - 0.3f) / 0.35f));
  p.brow_furrow = clamp01((1.0f - brow_ease - 0.1f) / 0.9f);
  p.brow_raise = clamp01(2.0f * (brow_up - 0.1f));
  p.roll = std::clamp(roll, -28.0f, 28.0f);
  // Yaw is negated: 25 gives -1 and -12.5 gives 0.5.
  p.yaw = std::clamp(yaw / -25.0f, -1.0f, 1.0f);
  p.pitch = std::clamp(pitch / 22.0f, -1.0f, 1.0f);
  return p;
}

std::uint32_t tray_icon_size_for_scale(std::optional<double> scale) {
  // Linux tray hosts show their icons at 22 to 24 pixels a scale unit, some panels larger:
  // twice that is drawn, and the host scales it down rather than blurring a small one up.
  constexpr double kBase = 48.0, kLargest = 144.0;
  if (!scale) return static_cast<std::uint32_t>(kBase);
  // Scale 1.5 gives 72 pixels. Scale 0.5 gives 24, which is raised to 48, and scale 4 gives 192,
  // which is cut to 144.
  const double pixels = std::round(*scale * kBase);
  // NaN falls to the smallest icon, like a failed monitor query.
  if (!(pixels > kBase)) return static_cast<std::uint32_t>(kBase);
  if (pixels > kLargest) return static_cast<std::uint32_t>(kLargest);
  return static_cast<std::uint32_t>(pixels);
}

}  // namespace zuvo::app
