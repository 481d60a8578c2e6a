/*
 * Reads a face payload into the tray's live face. Without face parameters the tray stays in its
 * starting mode; otherwise it shows the face mode with the parameters, a preset number and a tone.
 */
#include "zuvo/app/live_face.h"

#include <string_view>
#include <nlohmann/json.hpp>

namespace zuvo::app {

namespace {

// Returns an empty view for a non-object, a missing key or a non-string value, so these fall to
// the default branches. The view points into the payload.
std::string_view text_member(const nlohmann::json& payload, std::string_view key) {
  if (!payload.is_object()) return {};
  const auto it = payload.find(key);
  if (it == payload.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

}  // namespace

LiveFace parse_live_face(const nlohmann::json& payload) {
  LiveFace face;
  const std::optional<FaceParams> params = face_params_from_payload(payload);
  if (!params) {
    face.mode = TrayFaceMode::starting;
    return face;
  }
  face.mode = TrayFaceMode::face;
  face.params = *params;
  const std::string_view state = text_member(payload, "faceState");
  // "smile" gives preset 2 and "tense" gives 3; any other or missing state gives 1.
  face.preset = state == "smile" ? 2 : state == "tense" ? 3 : 1;
  const std::string_view tone = text_member(payload, "tone");
  face.tone = tone == "strain" ? FaceTone::strain : tone == "smile" ? FaceTone::smile : FaceTone::plain;
  return face;
}

}  // namespace zuvo::app
