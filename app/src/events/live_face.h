// The tray face that a live readout asks for: the event sink hands it to the live tray face
// (TrayFace::set_state) for every analysed frame. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "tray/face_params.h"
#include "tray/tray_face_state.h"
#include "zuvo/core/live.h"

namespace zuvo::app {

struct LiveFace {
  TrayFaceMode mode = TrayFaceMode::idle;
  std::uint8_t preset = 1;  // the still face with the live icon off: 1 neutral, 2 smile, 3 tense
  FaceTone tone = FaceTone::plain;
  FaceParams params;  // meaningful in mode face only
};

// The face's nine parameters: none without a face (`present` false). Read: scores.smile
// (0), scores.mouthEase, scores.eyeEase, scores.browEase (1), raw.blink (0), rel.jawOpen and
// rel.browUp (0), roll, yaw and pitch (0); the value in brackets stands in for an absent
// record or number and for one that is not finite (the pages get those as null too).
std::optional<FaceParams> face_params_from_live(const core::Live& live);

// No face: mode starting and nothing else. Otherwise mode face, the nine parameters of
// face_params_from_live, the preset from faceState (smile 2, tense 3, else 1) and the tone
// (strain, smile, else plain).
LiveFace parse_live_face(const core::Live& live);

}  // namespace zuvo::app
