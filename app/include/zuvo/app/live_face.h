// The tray face that a "live" session readout asks for: the event sink hands it to the
// live tray face (TrayFace::set_state) for every analysed frame. Pure; any thread.
#pragma once

#include <cstdint>

#include <nlohmann/json_fwd.hpp>

#include "zuvo/app/face_params.h"
#include "zuvo/app/tray_face_state.h"

namespace zuvo::app {

struct LiveFace {
  TrayFaceMode mode = TrayFaceMode::idle;
  std::uint8_t preset = 1;  // the still face with the live icon off: 1 neutral, 2 smile, 3 tense
  FaceTone tone = FaceTone::plain;
  FaceParams params;  // meaningful in mode face only
};

// No face in the readout ("present" not true): mode starting and nothing else. Otherwise
// mode face, the nine parameters of face_params_from_payload, the preset from "faceState"
// ("smile" 2, "tense" 3, anything else 1) and the tone from "tone" ("strain", "smile",
// anything else plain).
LiveFace parse_live_face(const nlohmann::json& payload);

}  // namespace zuvo::app
