// The tray face a live readout asks for.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>
#include <nlohmann/json.hpp>

#include "events/live_face.h"

namespace zuvo::app {
namespace {

// Non-finite inputs, used to show that such values count as missing.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A present face with scores only; raw, rel and the angles stay unset.
core::Live with_face() {
  core::Live live;
  live.present = true;
  live.scores = core::Scores{.smile = 0.5, .browEase = 1, .eyeEase = 1, .mouthEase = 1};
  return live;
}

struct LiveCase {
  const char* what;
  core::Live live;
  TrayFaceMode mode;
  std::uint8_t preset;
  FaceTone tone;
};

// The mode depends on present alone. The preset follows faceState (neutral and away 1, smile 2,
// tense 3), and the tone follows the readout's own tone, so away with strain keeps strain.
TEST(ParseLiveFace, ModePresetAndToneFollowTheReadout) {
  auto with = [](core::FaceState state, core::Tone tone) {
    core::Live live = with_face();
    live.faceState = state;
    live.tone = tone;
    return live;
  };
  core::Live gone = with(core::FaceState::smile, core::Tone::smile);
  gone.present = false;
  const std::vector<LiveCase> cases = {
      {"no face, whatever else it says", gone, TrayFaceMode::starting, 1, FaceTone::plain},
      {"no face at all", core::Live{}, TrayFaceMode::starting, 1, FaceTone::plain},
      {"smiling", with(core::FaceState::smile, core::Tone::smile), TrayFaceMode::face, 2, FaceTone::smile},
      {"tense", with(core::FaceState::tense, core::Tone::strain), TrayFaceMode::face, 3, FaceTone::strain},
      {"neutral", with(core::FaceState::neutral, core::Tone::plain), TrayFaceMode::face, 1, FaceTone::plain},
      {"away with strain", with(core::FaceState::away, core::Tone::strain), TrayFaceMode::face, 1,
       FaceTone::strain},
  };
  for (const auto& c : cases) {
    const LiveFace parsed = parse_live_face(c.live);
    EXPECT_EQ(parsed.mode, c.mode) << c.what;
    // Preset and tone are checked only in face mode.
    if (c.mode != TrayFaceMode::face) continue;
    EXPECT_EQ(parsed.preset, c.preset) << c.what;
    EXPECT_EQ(parsed.tone, c.tone) << c.what;
  }
  // The parameters are the tray face's own reading of the readout.
  const core::Live smiling = with(core::FaceState::smile, core::Tone::plain);
  EXPECT_EQ(parse_live_face(smiling).params.as_array(), face_params_from_live(smiling)->as_array());
}

struct ReadoutCase {
  const char* what;
  core::Live live;
  std::optional<FaceParams> expected;
};

TEST(TrayFaceParams, ReadFromTheLiveReadout) {
  FaceParams full;
  full.smile = 0.5f;            // (0.525 - 0.05) / 0.95
  full.mouth_tension = 0.35f / 0.9f;  // (1 - 0.55 - 0.1) / 0.9
  full.jaw_open = 0.5f;         // (0.27 - 0.04) / 0.46
  full.eye_open = 0.3f;         // (1 - 0.45 x 0.8/0.9) x (1 - (0.475 - 0.3) / 0.35) = 0.6 x 0.5
  full.brow_furrow = 0.44f / 0.9f;  // (1 - 0.46 - 0.1) / 0.9
  full.brow_raise = 0.5f;       // 2 x (0.35 - 0.1)
  full.roll = 28;               // 40 clamped
  full.yaw = -0.5f;             // 12.5 / -25
  full.pitch = -1;              // -44 / 22 clamped
  core::Live full_live;
  full_live.present = true;
  full_live.scores = core::Scores{.smile = 0.525, .browEase = 0.46, .eyeEase = 0.1, .mouthEase = 0.55};
  // The blink factor 1 - (blink - 0.3) / 0.35 reaches 0 at 0.65, the threshold closed_eyes relies
  // on; 0.475 lies halfway and gives 0.5.
  full_live.raw = core::Signals{.blink = 0.475};
  full_live.rel = core::Signals{.browUp = 0.35, .jawOpen = 0.27};
  full_live.roll = 40;
  full_live.yaw = 12.5;
  full_live.pitch = -44;

  FaceParams resting;  // every value missing: eyes open, nothing else
  resting.eye_open = 1;
  FaceParams closed_eyes = resting;
  closed_eyes.eye_open = 0;  // blink 0.65 and more shuts the eyes

  core::Live present;
  present.present = true;
  core::Live gone = full_live;
  gone.present = false;
  // Numbers that are not finite go to the pages as null and count as missing here too.
  core::Live not_finite = present;
  // A NaN smile, an infinite eyeEase, a negative infinite blink and a NaN roll all count as
  // missing, so the result equals resting instead of saturating.
  not_finite.scores = core::Scores{.smile = kNaN, .browEase = 1, .eyeEase = kInfinity, .mouthEase = 1};
  not_finite.raw = core::Signals{.blink = -kInfinity};
  not_finite.roll = kNaN;
  core::Live blinking = present;
  // A blink of 0.9 is past 0.65, so eye_open drops to 0.
  blinking.raw = core::Signals{.blink = 0.9};
  core::Live huge = present;
  huge.roll = 1e300;  // beyond single precision: saturates, then the roll's own clamp
  FaceParams rolled = resting;
  rolled.roll = 28;

  const ReadoutCase cases[] = {
      {"a full readout", full_live, full},
      {"no face", gone, std::nullopt},
      {"records and angles missing", present, resting},
      {"values not finite", not_finite, resting},
      {"a full blink", blinking, closed_eyes},
      {"a roll beyond single precision", huge, rolled},
  };
  for (const auto& c : cases) {
    const auto got = face_params_from_live(c.live);
    // ASSERT ends the test on a mismatch, before got is dereferenced for a case that expected a
    // value.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.what;
    if (!got) continue;
    const auto g = got->as_array(), e = c.expected->as_array();
    // Every parameter is compared through as_array, so a parameter added to FaceParams is checked
    // without changing the loop.
    for (std::size_t i = 0; i < FaceParams::kCount; ++i) {
      // Single-precision arithmetic of the inputs: a few ulps.
      EXPECT_NEAR(g[i], e[i], 2e-6) << c.what << " parameter " << i;
    }
  }
}

}  // namespace
}  // namespace zuvo::app
