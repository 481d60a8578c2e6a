// The tray face's pixels against counts worked out by hand from the face geometry.
//
// At N = 36 one pixel is one face unit: pixel (row r, column c) spans x from c - 18 to
// c - 17 and y from r - 18 to r - 17, and its subsamples sit at 0.125, 0.375, 0.625 and
// 0.875 of the pixel. At N = 16 a pixel is 2.25 units wide and its subsamples sit at
// 0.28125, 0.84375, 1.40625 and 1.96875. Every expected count below is the number of
// those subsamples that fall inside the feature, with the arithmetic in the comment;
// each case keeps a margin of at least 0.004 units from any boundary, far above the
// single-precision error, so the counts are exact.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "tray/tray_face_drawing.h"

namespace zuvo::app {
namespace {

int at(const std::vector<std::uint8_t>& coverage, std::uint32_t size, std::uint32_t row, std::uint32_t col) {
  return coverage.at(static_cast<std::size_t>(row) * size + col);
}

struct Pixel {
  std::uint8_t r, g, b, a;
  friend bool operator==(const Pixel&, const Pixel&) = default;
};

void PrintTo(const Pixel& p, std::ostream* out) { *out << "(" << +p.r << ", " << +p.g << ", " << +p.b << ", " << +p.a << ")"; }

Pixel pixel(const std::vector<std::uint8_t>& rgba, std::uint32_t size, std::uint32_t row, std::uint32_t col) {
  const std::size_t i = (static_cast<std::size_t>(row) * size + col) * 4;
  return {rgba.at(i), rgba.at(i + 1), rgba.at(i + 2), rgba.at(i + 3)};
}

FaceParams neutral() {
  FaceParams p;
  p.eye_open = 1;
  return p;
}

struct CoverageCase {
  const char* what;
  FaceParams params;
  std::uint32_t size, row, col;
  int expected;
};

TEST(TrayFaceDrawing, CoverageMatchesTheHandWorkedGeometry) {
  FaceParams tense = neutral();
  tense.mouth_tension = 0.3f;
  tense.brow_furrow = 1;
  FaceParams light_furrow = neutral();
  light_furrow.brow_furrow = 0.3f;
  FaceParams jaw;
  jaw.jaw_open = 1;
  const FaceParams idle;

  const CoverageCase cases[] = {
      // Idle at 16: flat mouth, lines y = 6.2 +- 1.5 = 4.7..7.7, ends at x = +-0.78 * 7.6 = +-5.928.
      {"idle mouth, row 10 (y 4.78..6.47) all inside", idle, 16, 10, 8, 16},
      {"idle mouth, row 11 (y 7.03, 7.59 inside; 8.16, 8.72 out)", idle, 16, 11, 8, 8},
      {"idle mouth end: x 4.78..5.91 flat, x 6.47 on the round cap for 3 of 4 rows", idle, 16, 10, 10, 15},
      {"idle mouth past the end: only x 7.03 within 1.5 of the corner, 3 rows", idle, 16, 10, 11, 3},
      // Shut eyes: centre (6.708, -3.6), radii 1 high, 3.4 wide; row 6 is y -4.22..-2.53.
      {"idle right eye: three rows of four", idle, 16, 6, 11, 12},
      {"idle left eye mirrors the right one", idle, 16, 6, 4, 12},
      // Tense: brows of half-width 1.2 from (9.36, -10.7) to (4.056, -7.2); the middle of
      // the segment (6.708, -8.95) lies in pixel (9, 24), every subsample within 0.79 of it.
      {"tense right brow middle", tense, 36, 9, 24, 16},
      {"tense left brow middle", tense, 36, 9, 11, 16},
      {"neutral face has nothing there", neutral(), 36, 9, 24, 0},
      {"beyond the brow's outer round end (x >= 11)", tense, 36, 7, 29, 0},
      {"above the brow's outer end (1.3 and more away)", tense, 36, 5, 27, 0},
      // Tense mouth: corners at y = 6.62, middle bent up to 5.72; line 4.22..7.22 at x ~ 0.
      {"tense mouth middle, row y 4..5: 4.375, 4.625, 4.875 inside", tense, 36, 22, 18, 12},
      {"neutral mouth middle, same row: only 4.875 (line from 4.7)", neutral(), 36, 22, 18, 4},
      {"tense mouth corner cap at (5.928, 6.62), row y 7..8", tense, 36, 25, 24, 15},
      // Light furrow 0.3: u = 1/3, width 0.62, half-width 0.311, from (9.36, -9.93) to (4.056, -8.88).
      {"light furrow draws a thin brow", light_furrow, 36, 8, 24, 11},
      // Jaw open with no smile: half-width 4.524, upper lip 5.1, lower lip 10.2 at x = 0.
      {"open jaw fills between the lips (y 7..8)", jaw, 36, 25, 18, 16},
      {"closed mouth there: 7.125..7.625 on the line", idle, 36, 25, 18, 12},
      {"open jaw filled (y 8..9)", jaw, 36, 26, 18, 16},
      {"closed mouth has nothing at y 8..9", idle, 36, 26, 18, 0},
      {"lower lip line 10.2 +- 1.5 (y 10..11)", jaw, 36, 28, 18, 16},
      {"below the lower lip (y 12..13)", jaw, 36, 30, 18, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(at(rasterize_face(c.size, c.params), c.size, c.row, c.col), c.expected) << c.what;
  }
}

TEST(TrayFaceDrawing, BrowsNeedEnoughActivity) {
  // Rows 0..10 lie above the eyes (whose top is y = -3.6 - 2.8 = -6.4): only brows can be there.
  const auto brow_area = [](const FaceParams& params) {
    const auto coverage = rasterize_face(36, params);
    return std::accumulate(coverage.begin(), coverage.begin() + 11 * 36, 0);
  };
  FaceParams params = neutral();
  params.brow_furrow = 0.25f;  // u = 1/6, width 0.18 < 0.3: not drawn
  EXPECT_EQ(brow_area(params), 0);
  params.brow_furrow = 0.3f;  // width 0.62: drawn
  EXPECT_GT(brow_area(params), 0);
  params.brow_furrow = 0;
  params.brow_raise = 0.3f;  // the larger of furrow and raise counts
  EXPECT_GT(brow_area(params), 0);
}

TEST(TrayFaceDrawing, PixelsWhoseCentreIsOutsideTheFaceAreaStayUncovered) {
  // Raised brows moved up by pitch -1 (2.2 units): the subsample (-4.78, -13.78) of pixel
  // (1, 5) at N = 16 lies 14.59 from the origin and 0.9 from the left brow near its inner
  // end, but the pixel's centre (-5.625, -14.625) is 15.67 away, beyond 15.6.
  FaceParams params;
  params.brow_raise = 1;
  params.pitch = -1;
  const auto coverage = rasterize_face(16, params);
  EXPECT_EQ(at(coverage, 16, 1, 5), 0);
  EXPECT_GT(at(coverage, 16, 1, 6), 0);  // the neighbour nearer the centre is tested and covered
  // The colour still comes from the disc (all 16 subsamples within 17.3) and the rim
  // (5 of them at 16.1 or more): Q = 5/16 x 0.3574 = 0.1117; 36 + 219 Q = 60.5 -> 60.
  const auto image = colorize_face(16, coverage, kFaceGrey, 1.0f);
  EXPECT_EQ(pixel(image, 16, 1, 5), (Pixel{60, 60, 62, 255}));
}

TEST(TrayFaceDrawing, IdlePresetIsADimGreyDiscWithWhiteFeatures) {
  const auto image = render_face_preset(kPresetIdle, 16);
  ASSERT_EQ(image.size(), 16u * 16 * 4);
  // Alpha 0.7 x 255 = 178.5 in single precision (0.7f x 255 rounds up to 178.5), so 179.
  EXPECT_EQ(pixel(image, 16, 10, 8), (Pixel{255, 255, 255, 179})) << "mouth";
  EXPECT_EQ(pixel(image, 16, 8, 8), (Pixel{36, 36, 38, 179})) << "bare disc";
  // Top edge pixel (0, 8): 12 subsamples inside 17.3, 9 of them on the rim; no features.
  // Q = 9/12 x 0.42 x (1 - 38/255) = 0.2681: 36 + 219 Q = 94.7 -> 95, 38 + 217 Q = 96.2 -> 96;
  // alpha 12/16 x 0.7 x 255 = 133.9 -> 134.
  EXPECT_EQ(pixel(image, 16, 0, 8), (Pixel{95, 95, 96, 134})) << "rim";
  EXPECT_EQ(pixel(image, 16, 0, 0), (Pixel{0, 0, 0, 0})) << "corner outside the disc";
}

TEST(TrayFaceDrawing, RimLightensDarkColoursMoreThanBrightOnes) {
  const std::vector<std::uint8_t> nothing(16 * 16, 0);
  // Same pixel (0, 8), opacity 1: alpha 12/16 x 255 = 191.25 -> 191.
  // Green (48, 209, 88): K = 0.42 x (1 - 209/255) = 0.0758, Q = 0.75 K = 0.0568:
  // 48 + 207 Q = 59.8 -> 60, 209 + 46 Q = 211.6 -> 212, 88 + 167 Q = 97.5 -> 97.
  EXPECT_EQ(pixel(colorize_face(16, nothing, {48, 209, 88}, 1.0f), 16, 0, 8), (Pixel{60, 212, 97, 191}));
  EXPECT_EQ(pixel(colorize_face(16, nothing, kFaceGrey, 1.0f), 16, 0, 8), (Pixel{95, 95, 96, 191}));
  // White features stay white whatever the colour.
  const std::vector<std::uint8_t> all(16 * 16, 16);
  EXPECT_EQ(pixel(colorize_face(16, all, {48, 209, 88}, 1.0f), 16, 8, 8), (Pixel{255, 255, 255, 255}));
}

TEST(TrayFaceDrawing, RingHasEightDashesStartingTowardNegativeX) {
  const auto ring = render_face_preset(kPresetRing, 36);
  const auto alpha_and_white = [&](std::uint32_t row, std::uint32_t col) { return pixel(ring, 36, row, col); };
  // Pixel (17, 8): x -10..-9, y -1..0, radius 9.1..9.9, angle just past -pi: the first dash.
  EXPECT_EQ(alpha_and_white(17, 8), (Pixel{255, 255, 255, 255}));
  // Pixel (18, 8): the mirror below the axis is the end of the eighth dash's gap (angle just below pi).
  EXPECT_EQ(alpha_and_white(18, 8), (Pixel{36, 36, 38, 255}));
  // Pixel (16, 9): angles 0.13..0.23 rad past -pi, eighths 0.16..0.29 < 0.55: inside the dash.
  EXPECT_EQ(alpha_and_white(16, 9), (Pixel{255, 255, 255, 255}));
  // Pixel (12, 10): angles 0.58..0.69 rad past -pi, eighths 0.73..0.88: the gap (45 % of the eighth).
  EXPECT_EQ(alpha_and_white(12, 10), (Pixel{36, 36, 38, 255}));
  // Nothing but the ring: the centre is bare.
  EXPECT_EQ(alpha_and_white(18, 18), (Pixel{36, 36, 38, 255}));
}

TEST(TrayFaceDrawing, HeadMovesShiftAndTurnTheFeatures) {
  const std::uint32_t n = 36;
  const auto base = rasterize_face(n, neutral());
  FaceParams turned = neutral();
  turned.yaw = 1;  // 3 units = 3 pixels to the right
  FaceParams nodded = neutral();
  nodded.pitch = 10.0f / 11.0f;  // 2.2 x 10/11 = 2 units = 2 pixels down
  const auto right = rasterize_face(n, turned);
  const auto down = rasterize_face(n, nodded);
  for (std::uint32_t r = 4; r < 32; ++r) {
    for (std::uint32_t c = 4; c < 32; ++c) {
      // Away from the clipping circles the picture only moves.
      const float x = static_cast<float>(c) + 0.5f - 18, y = static_cast<float>(r) + 0.5f - 18;
      if (std::hypot(x, y) > 10) continue;
      EXPECT_EQ(at(right, n, r, c), at(base, n, r, c - 3)) << r << "," << c;
      EXPECT_EQ(at(down, n, r, c), at(base, n, r - 2, c)) << r << "," << c;
    }
  }
  // The face is mirror-symmetric, and a roll one way mirrors a roll the other way.
  FaceParams left_roll = neutral(), right_roll = neutral();
  left_roll.roll = -20;
  right_roll.roll = 20;
  const auto a = rasterize_face(n, left_roll), b = rasterize_face(n, right_roll);
  EXPECT_NE(a, base);
  for (std::uint32_t r = 0; r < n; ++r) {
    for (std::uint32_t c = 0; c < n; ++c) {
      EXPECT_EQ(at(base, n, r, c), at(base, n, r, n - 1 - c));
      EXPECT_EQ(at(a, n, r, c), at(b, n, r, n - 1 - c));
    }
  }
}

TEST(TrayFaceDrawing, OutOfRangeAndNanParametersAreClamped) {
  FaceParams wild = neutral();
  wild.smile = NAN;  // counts as 0
  wild.jaw_open = -3;
  wild.eye_open = 7;
  wild.yaw = 40;  // clamped to 1
  FaceParams tame = neutral();
  tame.yaw = 1;
  EXPECT_EQ(rasterize_face(20, wild), rasterize_face(20, tame));
}

TEST(TrayFaceDrawing, PresetsAreTheTableFaces) {
  EXPECT_EQ(render_face_preset(kPresetSmile, 24), colorize_face(24, rasterize_face(24, preset_face_params(2)), kFaceGrey, 1));
  EXPECT_FLOAT_EQ(preset_face_params(kPresetSmile).smile, 1);
  EXPECT_FLOAT_EQ(preset_face_params(kPresetTense).mouth_tension, 0.3f);
  EXPECT_FLOAT_EQ(preset_face_params(kPresetTense).brow_furrow, 1);
  EXPECT_FLOAT_EQ(preset_face_params(kPresetIdle).eye_open, 0);
  EXPECT_FLOAT_EQ(preset_opacity(kPresetNeutral), 1.0f);
  EXPECT_FLOAT_EQ(preset_opacity(kPresetIdle), 0.7f);
  EXPECT_EQ(render_face_preset(7, 24), render_face_preset(kPresetIdle, 24)) << "any other value is the idle face";
}

// The tray draws at 48 pixels (three times 16), where the hand-worked cases above use 16:
// the geometry is in face units, so every 3 x 3 block at 48 covers the area of one pixel
// at 16, and the four subsample offsets of a 16-pixel (0.28125 ... 1.96875 units) are
// among the twelve of its block. Both maps sample the same picture; they differ only
// where a feature's edge crosses a pixel (by at most 2 of 16 for these faces, 0.08 on
// average), so the bounds leave a little room and still catch a feature drawn elsewhere
// or at another size.
TEST(TrayFaceDrawing, TheTraySizeDrawsTheSameFaceFiner) {
  for (const std::uint8_t preset : {kPresetNeutral, kPresetSmile, kPresetTense, kPresetIdle}) {
    const auto coarse = rasterize_face(16, preset_face_params(preset));
    const auto fine = rasterize_face(48, preset_face_params(preset));
    double total = 0;
    for (std::uint32_t row = 0; row < 16; ++row) {
      for (std::uint32_t col = 0; col < 16; ++col) {
        int block = 0;
        for (std::uint32_t i = 0; i < 3; ++i) {
          for (std::uint32_t j = 0; j < 3; ++j) block += at(fine, 48, 3 * row + i, 3 * col + j);
        }
        const double difference = std::fabs(block / 9.0 - at(coarse, 16, row, col));
        EXPECT_LE(difference, 2.5) << "preset " << +preset << " pixel " << row << ", " << col;
        total += difference;
      }
    }
    EXPECT_LE(total / 256, 0.15) << "preset " << +preset;
  }
}

TEST(TrayFaceDrawing, SizeZeroGivesEmptyResults) {
  EXPECT_TRUE(rasterize_face(0, neutral()).empty());
  EXPECT_TRUE(colorize_face(0, {}, kFaceGrey, 1).empty());
  EXPECT_TRUE(render_face_preset(kPresetRing, 0).empty());
}

TEST(TrayFaceDrawing, EachSizeKeepsItsOwnCachedMasks) {
  const std::size_t before = cached_mask_sizes();
  const std::vector<std::uint8_t> none;
  colorize_face(17, none, kFaceGrey, 1);
  colorize_face(23, none, kFaceGrey, 1);
  colorize_face(17, none, kFaceGrey, 1);
  EXPECT_EQ(cached_mask_sizes(), before + 2);
  // The smaller size's masks are still the right ones after the other size was added.
  EXPECT_EQ(colorize_face(17, none, kFaceGrey, 1), colorize_face(17, std::vector<std::uint8_t>(17 * 17), kFaceGrey, 1));
}

}  // namespace
}  // namespace zuvo::app

namespace zuvo::app {
namespace {

// A regression guard beside the hand-worked cases: one hash over the coverage and colour
// of many varied faces, recorded from this drawing code (the same value as testing every
// subsample of every pixel without the shortcuts). A change to the drawing that is
// meant must update the value; one that is not shows up here even where no hand-worked
// pixel looks.
TEST(TrayFaceDrawing, ManyVariedFacesDrawAsRecorded) {
  std::uint32_t seed = 12345;
  const auto next = [&seed](float low, float high) {
    seed = seed * 1664525u + 1013904223u;
    return low + (high - low) * static_cast<float>(seed >> 8) / 16777216.0f;
  };
  std::uint64_t hash = 1469598103934665603ull;
  const auto mix = [&hash](const std::vector<std::uint8_t>& bytes) {
    for (std::uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
  };
  for (int i = 0; i < 300; ++i) {
    FaceParams p{next(-0.2f, 1.2f), next(-0.2f, 1.2f), next(-0.2f, 1.2f), next(-0.2f, 1.2f), next(-0.2f, 1.2f),
                 next(-0.2f, 1.2f), next(-32, 32),     next(-1.2f, 1.2f), next(-1.2f, 1.2f)};
    const std::uint32_t size = 16 + static_cast<std::uint32_t>(i % 49);
    const auto coverage = rasterize_face(size, p);
    mix(coverage);
    mix(colorize_face(size, coverage, {static_cast<std::uint8_t>(i * 37), static_cast<std::uint8_t>(i * 91), 66}, 1));
  }
  EXPECT_EQ(hash, 13972934825146488888ull);
}

}  // namespace
}  // namespace zuvo::app
