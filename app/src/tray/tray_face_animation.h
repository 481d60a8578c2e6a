// What the tray face thread does with each copy of the shared state: decide whether a new
// icon image is needed and draw it.
//
// Still faces (idle, ring, and the three presets while liveIcon is off) are drawn when the
// preset changes, when the size changes and in the first cycle. The live face eases every
// parameter toward the latest readout (time constant 35 ms for the eyes, so blinks show,
// 90 ms for the rest), eases the disc toward green while smiling and toward red under
// strain (350 ms), pulses the red once it has nearly faded in (every 2,400 ms between
// 40 % and 100 %), and draws only when the face would visibly change: a parameter moved by
// its threshold since the last drawn image, or a colour channel by 4.
//
// Owned by the tray face thread alone; times come from the caller, so a test drives it
// with a fake clock.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "tray/face_params.h"
#include "tray/tray_face_drawing.h"
#include "tray/tray_face_state.h"

namespace zuvo::app {

enum class CycleKind : std::uint8_t { still = 0, animated = 1, forced = 2 };

// Smallest change of each parameter, in FaceParams order, that is worth a new image.
inline constexpr std::array<float, FaceParams::kCount> kRedrawThresholds = {0.04f, 0.05f, 0.04f, 0.08f, 0.06f,
                                                                            0.06f, 1.0f,  0.05f, 0.06f};
inline constexpr Rgb kStrainRed{222, 72, 66};
inline constexpr double kAnimationStepMs = 100;

class TrayFaceAnimation {
 public:
  // One cycle on a copy of the state taken at `now_ms` (monotonic). Returns the RGBA image
  // of `state.size` pixels to hand over, or none when the icon stays as it is.
  std::optional<std::vector<std::uint8_t>> cycle(const TrayFaceFields& state, double now_ms);

  // Whether the cycle just run was animated (the thread then waits 100 ms before the next).
  bool animated() const { return kind_ == CycleKind::animated; }

  // The loop's own state, for tests.
  const FaceParams& displayed() const { return displayed_; }
  Rgb colour() const { return colour_; }  // of the latest animated cycle
  float green() const { return green_; }
  float red() const { return red_; }
  double pulse_phase_ms() const { return phase_ms_; }

 private:
  std::optional<std::vector<std::uint8_t>> still(std::uint8_t preset, std::uint32_t size, CycleKind force);
  std::optional<std::vector<std::uint8_t>> animate(const TrayFaceFields& state, double now_ms, CycleKind force);

  bool first_ = true;
  std::uint32_t size_ = 0;
  CycleKind kind_ = CycleKind::forced;
  std::optional<std::uint8_t> preset_drawn_;
  FaceParams displayed_;
  FaceParams drawn_;
  Rgb colour_drawn_;
  Rgb colour_;
  float green_ = 0;
  float red_ = 0;
  double phase_ms_ = 0;
  double last_animated_ms_ = 0;
};

// Colour of the disc for the green and red weights and the pulse phase.
Rgb face_tone_colour(float green, float red, double phase_ms);

}  // namespace zuvo::app
