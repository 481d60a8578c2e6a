// The shared state of the live tray face (the face a live readout asks for is
// live_face.h's).
//
// One TrayFaceState per process, shared between the tray face thread (which draws) and
// the threads that change it: the event sink on the analysis thread (mode and readout),
// the settings application (the liveIcon flag) and the main thread (the icon size). One
// lock guards every field; `wake` wakes the thread. Every change the thread must notice
// increases `generation` by one and wakes it; the rules of set_tray_face_state keep a
// stream of identical readouts from waking the thread at all.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "tray/face_params.h"

namespace zuvo::app {

enum class TrayFaceMode : std::uint8_t {
  idle = 0,      // not measuring: the dimmed face with shut eyes
  starting = 1,  // measuring without a face: the dashed ring
  face = 2,      // a face is seen
};

enum class FaceTone : std::uint8_t {
  plain = 0,
  smile = 1,   // the disc eases to green
  strain = 2,  // the disc eases to red and pulses
};

struct TrayFaceFields {
  std::uint64_t generation = 0;
  TrayFaceMode mode = TrayFaceMode::idle;
  // Read in mode `face` only, and always set together with it. `preset` is the still face
  // shown while `live` is off: 1 neutral, 2 smile, 3 tense.
  std::uint8_t preset = 0;
  FaceTone tone = FaceTone::plain;
  FaceParams params;
  std::uint32_t size = 0;  // edge of the square icon image in pixels
  bool live = false;       // the liveIcon setting
  bool stop = false;       // the thread must end
};

struct TrayFaceState {
  TrayFaceState(bool live, std::uint32_t size);

  mutable std::mutex lock;
  std::condition_variable wake;
  TrayFaceFields fields;  // under `lock`

  TrayFaceFields snapshot() const;
};

// Stores the size; a different one increases the generation and wakes the thread.
void set_tray_face_size(TrayFaceState& state, std::uint32_t size);
// Same for the liveIcon flag.
void set_tray_face_live(TrayFaceState& state, bool live);
// The event sink's update: mode `starting` on "started", `idle` on "stopped", and the
// parse of every "live" readout. Wakes the thread only when the picture may change:
//   - a mode different from the current one always wakes;
//   - the same mode `idle` or `starting` stores and never wakes;
//   - mode `face` again wakes unless all nine parameters (exact single-precision
//     equality, so a NaN always wakes) and the tone are equal to the stored ones and the
//     preset is too.
void set_tray_face_state(TrayFaceState& state, TrayFaceMode mode, std::uint8_t preset, FaceTone tone,
                         const FaceParams& params);
// Tells the thread to end.
void stop_tray_face(TrayFaceState& state);

// Icon edge in pixels for the primary monitor's scale factor: round(48 x scale), at least
// 48 and at most 144; 48 without a monitor.
std::uint32_t tray_icon_size_for_scale(std::optional<double> scale);

}  // namespace zuvo::app
