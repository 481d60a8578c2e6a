// The tray face a live readout asks for.
#include <gtest/gtest.h>

#include <vector>
#include <nlohmann/json.hpp>

#include "zuvo/app/live_face.h"

namespace zuvo::app {
namespace {

using nlohmann::json;

struct LiveCase {
  json payload;
  TrayFaceMode mode;
  std::uint8_t preset;
  FaceTone tone;
};

// A payload that is not an object, or lacks present:true, gives starting mode; otherwise face
// mode. faceState "smile" gives preset 2 and "tense" gives 3, anything else 1. Tone comes only
// from the exact strings "smile" or "strain", so "Strain" or 2 give plain.
TEST(ParseLiveFace, ModePresetAndToneFollowTheReadout) {
  const json face = {{"present", true}, {"scores", {{"smile", 0.5}}}};
  auto with = [&](json extra) {
    json payload = face;
    payload.update(extra);
    return payload;
  };
  const std::vector<LiveCase> cases = {
      {{{"present", false}, {"faceState", "smile"}, {"tone", "smile"}}, TrayFaceMode::starting, 1, FaceTone::plain},
      {{{"faceState", "smile"}}, TrayFaceMode::starting, 1, FaceTone::plain},
      {json::array(), TrayFaceMode::starting, 1, FaceTone::plain},
      {face, TrayFaceMode::face, 1, FaceTone::plain},
      {with({{"faceState", "smile"}, {"tone", "smile"}}), TrayFaceMode::face, 2, FaceTone::smile},
      {with({{"faceState", "tense"}, {"tone", "strain"}}), TrayFaceMode::face, 3, FaceTone::strain},
      {with({{"faceState", "neutral"}, {"tone", "plain"}}), TrayFaceMode::face, 1, FaceTone::plain},
      {with({{"faceState", "away"}, {"tone", 2}}), TrayFaceMode::face, 1, FaceTone::plain},
      {with({{"faceState", nullptr}, {"tone", "Strain"}}), TrayFaceMode::face, 1, FaceTone::plain},
  };
  for (const auto& c : cases) {
    const LiveFace parsed = parse_live_face(c.payload);
    EXPECT_EQ(parsed.mode, c.mode) << c.payload.dump();
    // Preset and tone are checked only in face mode, since the starting cases do not fix them.
    if (c.mode != TrayFaceMode::face) continue;
    EXPECT_EQ(parsed.preset, c.preset) << c.payload.dump();
    EXPECT_EQ(parsed.tone, c.tone) << c.payload.dump();
  }
  // The parameters are the tray face's own reading of the payload.
  const json smiling = with({{"faceState", "smile"}});
  // The params must match face_params_from_payload applied to the same payload.
  EXPECT_EQ(parse_live_face(smiling).params.as_array(), face_params_from_payload(smiling)->as_array());
}

}  // namespace
}  // namespace zuvo::app
