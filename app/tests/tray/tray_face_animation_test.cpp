// The tray face loop's decisions with a fake clock: what is drawn, when, and in which
// colour.
#include <gtest/gtest.h>

#include <cmath>

#include "tray/tray_face_animation.h"

namespace zuvo::app {
namespace {

TrayFaceFields state_of(TrayFaceMode mode, std::uint32_t size = 16, bool live = true) {
  TrayFaceFields f;
  f.mode = mode;
  f.size = size;
  f.live = live;
  return f;
}

TrayFaceFields live_face(const FaceParams& params, FaceTone tone = FaceTone::plain, std::uint32_t size = 16) {
  TrayFaceFields f = state_of(TrayFaceMode::face, size, true);
  f.params = params;
  f.tone = tone;
  f.preset = 1;
  return f;
}

FaceParams open_eyes() {
  FaceParams p;
  p.eye_open = 1;
  return p;
}

std::vector<std::uint8_t> live_image(const FaceParams& p, Rgb colour, std::uint32_t size = 16) {
  return colorize_face(size, rasterize_face(size, p), colour, 1.0f);
}

float eased(float from, float to, double step_ms, double tau_ms) {
  return from + (to - from) * static_cast<float>(1.0 - std::exp(-step_ms / tau_ms));
}

TEST(TrayFaceAnimation, StillFacesAreDrawnOncePerChange) {
  TrayFaceAnimation loop;
  auto idle = state_of(TrayFaceMode::idle);
  EXPECT_EQ(loop.cycle(idle, 0), render_face_preset(kPresetIdle, 16)) << "the first cycle draws although nothing changed";
  EXPECT_FALSE(loop.cycle(idle, 10)) << "nothing new";
  auto ring = state_of(TrayFaceMode::starting);
  EXPECT_EQ(loop.cycle(ring, 20), render_face_preset(kPresetRing, 16));
  EXPECT_FALSE(loop.cycle(ring, 30)) << "started twice: the ring once";
  ring.size = 32;
  EXPECT_EQ(loop.cycle(ring, 40), render_face_preset(kPresetRing, 32)) << "a new size forces a drawing";
  EXPECT_FALSE(loop.animated());

  // liveIcon off: the preset of the readout, and nothing while it stays the same.
  auto tense = state_of(TrayFaceMode::face, 32, false);
  tense.preset = kPresetTense;
  EXPECT_EQ(loop.cycle(tense, 50), render_face_preset(kPresetTense, 32));
  tense.params.smile = 0.9f;
  tense.params.brow_raise = 0.4f;
  EXPECT_FALSE(loop.cycle(tense, 60)) << "other parameters, same preset";
  tense.preset = kPresetSmile;
  EXPECT_EQ(loop.cycle(tense, 70), render_face_preset(kPresetSmile, 32));
}

TEST(TrayFaceAnimation, TheFirstReadoutIsShownAtOnceInGreyThenTheColourEasesIn) {
  TrayFaceAnimation loop;
  loop.cycle(state_of(TrayFaceMode::starting), 0);
  FaceParams p = open_eyes();
  p.smile = 0.8f;
  p.roll = 12;
  const auto first = loop.cycle(live_face(p, FaceTone::smile), 1000);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, live_image(p, kFaceGrey)) << "no easing, no colour yet";
  EXPECT_TRUE(loop.animated());

  // 100 ms later: green = 1 - e^(-100/350) = 0.2485: (round(39.0), round(79.0), round(50.4)).
  const auto second = loop.cycle(live_face(p, FaceTone::smile), 1100);
  EXPECT_NEAR(loop.green(), 1 - std::exp(-100.0 / 350), 1e-6);
  EXPECT_EQ(loop.colour(), (Rgb{39, 79, 50}));
  ASSERT_TRUE(second) << "the green channel moved by 43";
  EXPECT_EQ(*second, live_image(p, {39, 79, 50}));
  for (int i = 2; i < 40; ++i) loop.cycle(live_face(p, FaceTone::smile), 1000 + 100 * i);
  EXPECT_EQ(loop.colour(), (Rgb{48, 209, 88})) << "full green after a few seconds";
}

TEST(TrayFaceAnimation, ParametersEaseWithTheirOwnTimeConstants) {
  TrayFaceAnimation loop;
  FaceParams from = open_eyes();
  loop.cycle(live_face(from), 0);
  FaceParams to = from;
  to.smile = 1;
  to.eye_open = 0;
  to.roll = -20;
  loop.cycle(live_face(to), 100);
  EXPECT_NEAR(loop.displayed().smile, eased(0, 1, 100, 90), 1e-6);
  EXPECT_NEAR(loop.displayed().eye_open, eased(1, 0, 100, 35), 1e-6) << "blinks are quicker";
  EXPECT_NEAR(loop.displayed().roll, eased(0, -20, 100, 90), 1e-5);

  // A stalled thread moves at most 250 ms worth.
  const float smile_before = loop.displayed().smile;
  loop.cycle(live_face(to), 100 + 5000);
  EXPECT_NEAR(loop.displayed().smile, eased(smile_before, 1, 250, 90), 1e-6);
  // A clock that goes back moves nothing.
  const FaceParams held = loop.displayed();
  loop.cycle(live_face(open_eyes()), 50);
  EXPECT_EQ(loop.displayed().as_array(), held.as_array());
}

struct ThresholdCase {
  std::size_t index;
  float threshold;
};

TEST(TrayFaceAnimation, RedrawsOnlyWhenAParameterMovesByItsThreshold) {
  const ThresholdCase cases[] = {{0, 0.04f}, {1, 0.05f}, {2, 0.04f}, {3, 0.08f}, {4, 0.06f},
                                 {5, 0.06f}, {6, 1.0f},  {7, 0.05f}, {8, 0.06f}};
  for (const auto& c : cases) {
    for (const float share : {0.95f, 1.05f}) {
      TrayFaceAnimation loop;
      auto base = open_eyes().as_array();
      base[3] = 0.5f;  // room for the eyes to move both ways
      loop.cycle(live_face(FaceParams::from_array(base)), 0);
      // After 250 ms the displayed value covers k of the way, so aim k-adjusted.
      const double tau = c.index == 3 ? 35 : 90;
      const float k = static_cast<float>(1.0 - std::exp(-250.0 / tau));
      auto target = base;
      target[c.index] += c.threshold * share / k;
      const auto image = loop.cycle(live_face(FaceParams::from_array(target)), 250);
      EXPECT_EQ(image.has_value(), share > 1) << "parameter " << c.index << " moved " << share << " of its threshold";
    }
  }
}

TEST(TrayFaceAnimation, AColourStepOfThreeDrawsNothingAndFourDraws) {
  // Green weight after D ms: 1 - e^(-D/350). The green channel is round(173 g + 36):
  // D = 6.1 gives g = 0.0173, channels (36, 39, 39): at most 3 from the grey;
  // D = 8.15 gives g = 0.0230, channels (36, 40, 39): the green moved 4.
  for (const auto& [step_ms, draws] : {std::pair{6.1, false}, std::pair{8.15, true}}) {
    TrayFaceAnimation loop;
    loop.cycle(live_face(open_eyes(), FaceTone::smile), 0);
    const auto image = loop.cycle(live_face(open_eyes(), FaceTone::smile), step_ms);
    EXPECT_EQ(image.has_value(), draws) << step_ms << " ms, colour " << +loop.colour().g;
  }
}

TEST(TrayFaceAnimation, StrainPulsesOnceTheRedHasFadedIn) {
  TrayFaceAnimation loop;
  const auto strained = live_face(open_eyes(), FaceTone::strain);
  loop.cycle(strained, 0);
  double now = 0;
  // Red reaches 0.9 after 350 x ln 10 = 806 ms; until then the phase holds at 0.
  for (; now < 800;) {
    now += 100;
    loop.cycle(strained, now);
    EXPECT_EQ(loop.pulse_phase_ms(), 0) << now;
  }
  EXPECT_LT(loop.red(), 0.9f);
  now += 100;
  loop.cycle(strained, now);  // red 0.923
  EXPECT_EQ(loop.pulse_phase_ms(), 100);
  // Long after: red 1; the colour swings between 100 % red (phase 0) and 40 % (half a period).
  for (int i = 0; i < 60; ++i) loop.cycle(strained, now += 100);
  EXPECT_NEAR(loop.red(), 1.0f, 1e-6);
  EXPECT_EQ(face_tone_colour(0, 1, 0), kStrainRed);
  EXPECT_EQ(face_tone_colour(0, 1, 2400), kStrainRed) << "period 2,400 ms";
  // 40 % of the way from grey (36, 36, 38) to red (222, 72, 66): (110.4, 50.4, 49.2).
  EXPECT_EQ(face_tone_colour(0, 1, 1200), (Rgb{110, 50, 49}));

  // The strain ends: the pulse keeps running while the red fades, then resets.
  const auto plain = live_face(open_eyes(), FaceTone::plain);
  const double phase_before = loop.pulse_phase_ms();
  loop.cycle(plain, now += 100);
  EXPECT_EQ(loop.pulse_phase_ms(), phase_before + 100);
  while (loop.red() >= 0.02f) loop.cycle(plain, now += 100);
  EXPECT_EQ(loop.pulse_phase_ms(), 0);
}

TEST(TrayFaceAnimation, LeavingTheLiveFaceDrawsTheStillOneAndResetsTheColour) {
  TrayFaceAnimation loop;
  loop.cycle(live_face(open_eyes(), FaceTone::strain), 0);
  for (int i = 1; i < 20; ++i) loop.cycle(live_face(open_eyes(), FaceTone::strain), 100 * i);
  EXPECT_GT(loop.red(), 0.9f);
  EXPECT_EQ(loop.cycle(state_of(TrayFaceMode::starting), 2000), render_face_preset(kPresetRing, 16));
  EXPECT_EQ(loop.red(), 0);
  EXPECT_EQ(loop.pulse_phase_ms(), 0);
  // Back to a face: shown at once in grey, as at the start.
  FaceParams p = open_eyes();
  p.jaw_open = 0.7f;
  EXPECT_EQ(loop.cycle(live_face(p, FaceTone::strain), 2100), live_image(p, kFaceGrey));
  // liveIcon switched off mid-run: the preset, even if that preset was drawn before the animation.
  auto still = live_face(p);
  still.live = false;
  EXPECT_EQ(loop.cycle(still, 2200), render_face_preset(kPresetNeutral, 16));
}

}  // namespace
}  // namespace zuvo::app
