// The nine numbers that pose the tray icon's face. The event sink makes them from each
// "live" readout (tray_face_state.h) and the tray face thread eases toward them and draws
// them (tray_face_drawing.h). Plain data, single precision throughout.
#pragma once

#include <array>
#include <cstddef>

namespace zuvo::app {

struct FaceParams {
  float smile = 0;          // 0..1: the mouth curves up and widens
  float mouth_tension = 0;  // 0..1: the mouth curves down and rises
  float jaw_open = 0;       // 0..1: the lips part
  float eye_open = 0;       // 0..1: 1 open, 0 shut
  float brow_furrow = 0;    // 0..1: brows pulled down at the inner ends
  float brow_raise = 0;     // 0..1: brows raised
  float roll = 0;           // -28..28 degrees: the features turn by it
  float yaw = 0;            // -1..1: the features shift sideways
  float pitch = 0;          // -1..1: the features shift up or down

  static constexpr std::size_t kCount = 9;

  // The fields in the order above, for code that treats them alike (easing, thresholds).
  std::array<float, kCount> as_array() const {
    return {smile, mouth_tension, jaw_open, eye_open, brow_furrow, brow_raise, roll, yaw, pitch};
  }
  static FaceParams from_array(const std::array<float, kCount>& values) {
    return {values[0], values[1], values[2], values[3], values[4], values[5], values[6], values[7], values[8]};
  }
};

}  // namespace zuvo::app
