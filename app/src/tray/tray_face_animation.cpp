/*
 * Turns each copy of the tray face state into an icon image, or into none when the icon would not
 * visibly change. cycle chooses still or animated drawing from the mode and the live flag. kind_
 * records which path the previous cycle took, and it decides both the forcing of a redraw and
 * whether a face snaps to its first readout.
 */
#include "tray/tray_face_animation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zuvo::app {
namespace {

// For example, a 1,000 ms gap between animated cycles is eased as if it were 250 ms.
constexpr double kMostStepMs = 250;  // a stalled thread does not jump the face
constexpr float kEyeTauMs = 35;
constexpr float kFaceTauMs = 90;
constexpr double kToneTauMs = 350;
constexpr double kPulsePeriodMs = 2400;
constexpr std::size_t kEyeOpenIndex = 3;

// Rounds, then clamps to 0..255; NaN and negative values give 0.
std::uint8_t channel(float value) {
  const float rounded = std::round(value);
  if (!(rounded >= 0.0f)) return 0;
  return static_cast<std::uint8_t>(std::min(rounded, 255.0f));
}

// The fraction of the remaining distance covered in step_ms: for 100 ms and tau 90 it is 1 -
// e^-1.11 ≈ 0.67, and a step of 0 gives 0.
float ease_factor(double step_ms, float tau_ms) {
  const auto factor = static_cast<float>(1.0 - std::exp(-step_ms / tau_ms));
  return std::clamp(factor, 0.0f, 1.0f);
}

bool moved_enough(const FaceParams& shown, const FaceParams& drawn) {
  const auto a = shown.as_array(), b = drawn.as_array();
  for (std::size_t i = 0; i < FaceParams::kCount; ++i) {
    if (std::fabs(a[i] - b[i]) >= kRedrawThresholds[i]) return true;
  }
  return false;
}

bool colour_moved(Rgb a, Rgb b) {
  return std::abs(a.r - b.r) >= 4 || std::abs(a.g - b.g) >= 4 || std::abs(a.b - b.b) >= 4;
}

}  // namespace

Rgb face_tone_colour(float green, float red, double phase_ms) {
  // The pulse runs from 1.0 at phase 0 down to 0.4 at 1,200 ms and back by 2,400 ms. The base goes
  // from (36, 36, 38) at green 0 to (48, 209, 88) at green 1, then is mixed toward kStrainRed by
  // red times pulse.
  const double pulse = (std::cos(phase_ms / kPulsePeriodMs * 2 * std::numbers::pi) * 0.5 + 0.5) * 0.6 + 0.4;
  const float red_mix = std::clamp(static_cast<float>(pulse * red), 0.0f, 1.0f);
  const float g = std::clamp(green, 0.0f, 1.0f);
  const Rgb base{channel(12.0f * g + 36.0f), channel(173.0f * g + 36.0f), channel(50.0f * g + 38.0f)};
  const auto mix = [red_mix](std::uint8_t from, std::uint8_t to) {
    return channel(static_cast<float>(from) + (static_cast<float>(to) - static_cast<float>(from)) * red_mix);
  };
  return {mix(base.r, kStrainRed.r), mix(base.g, kStrainRed.g), mix(base.b, kStrainRed.b)};
}

std::optional<std::vector<std::uint8_t>> TrayFaceAnimation::cycle(const TrayFaceFields& state, double now_ms) {
  CycleKind force = kind_;
  // A first cycle or a new size forces a redraw, whichever path follows.
  if (first_ || state.size != size_) force = CycleKind::forced;
  first_ = false;

  std::optional<std::vector<std::uint8_t>> image;
  switch (state.mode) {
    case TrayFaceMode::idle:
      image = still(kPresetIdle, state.size, force);
      break;
    case TrayFaceMode::starting:
      image = still(kPresetRing, state.size, force);
      break;
    case TrayFaceMode::face:
      image = state.live ? animate(state, now_ms, force) : still(state.preset, state.size, force);
      break;
  }
  size_ = state.size;
  return image;
}

std::optional<std::vector<std::uint8_t>> TrayFaceAnimation::still(std::uint8_t preset, std::uint32_t size,
                                                                   CycleKind force) {
  green_ = 0;
  red_ = 0;
  phase_ms_ = 0;
  kind_ = CycleKind::still;
  // A redraw is skipped only when the previous cycle was also still with the same preset, so
  // leaving the live face always redraws.
  if (force == CycleKind::still && preset_drawn_ == preset) return std::nullopt;
  preset_drawn_ = preset;
  return render_face_preset(preset, size);
}

std::optional<std::vector<std::uint8_t>> TrayFaceAnimation::animate(const TrayFaceFields& state, double now_ms,
                                                                     CycleKind force) {
  const FaceParams& target = state.params;
  double step_ms = 0;
  // For example, cycles at 1,000 and 1,100 ms give face_k ≈ 0.67 and eye_k ≈ 0.94.
  if (kind_ == CycleKind::animated) {
    step_ms = std::clamp(now_ms - last_animated_ms_, 0.0, kMostStepMs);
    auto shown = displayed_.as_array();
    const auto goal = target.as_array();
    const float face_k = ease_factor(step_ms, kFaceTauMs);
    const float eye_k = ease_factor(step_ms, kEyeTauMs);
    for (std::size_t i = 0; i < FaceParams::kCount; ++i) {
      const float k = i == kEyeOpenIndex ? eye_k : face_k;
      shown[i] = shown[i] + (goal[i] - shown[i]) * k;
    }
    displayed_ = FaceParams::from_array(shown);
  } else {
    // The first readout of a face is shown as it is, not grown from the last one.
    displayed_ = target;
  }

  // On the first animated cycle step_ms is 0, so tone_k is 0 and the tone weights stay where
  // still() left them.
  const float tone_k = 1.0f - std::exp(-static_cast<float>(step_ms) / static_cast<float>(kToneTauMs));
  green_ += ((state.tone == FaceTone::smile ? 1.0f : 0.0f) - green_) * tone_k;
  red_ += ((state.tone == FaceTone::strain ? 1.0f : 0.0f) - red_) * tone_k;
  // Resetting the phase makes the next pulse start at full strength.
  if (red_ < 0.02f) {
    phase_ms_ = 0;
  } else if (!(state.tone == FaceTone::strain && red_ < 0.9f)) {
    phase_ms_ += step_ms;  // the pulse holds still until the red has nearly faded in
  }
  colour_ = face_tone_colour(green_, red_, phase_ms_);

  std::optional<std::vector<std::uint8_t>> image;
  // The first animated cycle after a still or forced one always draws.
  if (force != CycleKind::animated || moved_enough(displayed_, drawn_) || colour_moved(colour_, colour_drawn_)) {
    image = colorize_face(state.size, rasterize_face(state.size, displayed_), colour_, 1.0f);
    drawn_ = displayed_;
    colour_drawn_ = colour_;
  }
  // This is recorded even when nothing is drawn, so the next step is measured from this cycle.
  last_animated_ms_ = now_ms;
  kind_ = CycleKind::animated;
  return image;
}

}  // namespace zuvo::app
