#include "tray/tray_face_drawing.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace zuvo::app {
namespace {

constexpr float kHalfUnits = 18.0f;   // the picture is 36 face units wide
constexpr float kDiscRadius = 17.3f;
constexpr float kRimWidth = 1.2f;
constexpr float kFeatureClip = 14.6f;  // no feature reaches beyond this radius
constexpr float kPixelSkip = 15.6f;    // pixels whose centre lies farther are never tested

float clamp01(float value) { return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f); }

float units_per_pixel(std::uint32_t size) { return 36.0f / static_cast<float>(size); }

// hypot(x, y) > radius with the library's single-precision hypot, which is only called
// near the circle: elsewhere the exact squared distance in double decides the same way.
bool farther_than(float x, float y, float radius) {
  const double squared = static_cast<double>(x) * x + static_cast<double>(y) * y;
  const double r = radius;
  if (squared > r * r * (1 + 1e-4)) return true;
  if (squared < r * r * (1 - 1e-4)) return false;
  return std::hypot(x, y) > radius;
}

bool within(float x, float y, float radius) { return !farther_than(x, y, radius); }

// Shortcuts below only skip work whose answer is certain: each bound keeps a margin far
// above single-precision rounding, so the covered subsamples are exactly those of the
// full tests.
constexpr float kSure = 1.0001f;

constexpr unsigned kNearEye = 1, kNearBrow = 2, kNearMouth = 4, kMayBeClipped = 8;

// Face-unit coordinate of subsample `sub` (0..3) of pixel `index`.
float subsample_at(std::uint32_t index, int sub, float k) {
  return (static_cast<float>(index) + static_cast<float>(2 * sub + 1) / 8.0f) * k - kHalfUnits;
}

float centre_at(std::uint32_t index, float k) { return (static_cast<float>(index) + 0.5f) * k - kHalfUnits; }

// Nearest integer, halves away from zero, clamped to 0..255 (NaN gives 0). The same as
// std::round, without the library call in the per-pixel loop.
std::uint8_t to_byte(float value) {
  if (!(value >= 0.0f)) return 0;
  if (value >= 255.0f) return 255;
  const auto whole = static_cast<int>(value);
  return static_cast<std::uint8_t>(whole + (value - static_cast<float>(whole) >= 0.5f ? 1 : 0));
}

// Everything about the face that does not depend on the subsample.
struct FaceGeometry {
  float cos_roll, sin_roll, shift_x, shift_y;
  float eye_a, eye_b;  // vertical and horizontal radius
  double inverse_a2, inverse_b2;
  bool brows;
  float brow_half_width, brow_outer_y, brow_inner_y;
  float mouth_half_width, mouth_corner_y, upper_bend, lower_bend;

  explicit FaceGeometry(const FaceParams& p) {
    const float s = clamp01(p.smile), t = clamp01(p.mouth_tension), j = clamp01(p.jaw_open);
    const float e = clamp01(p.eye_open), f = clamp01(p.brow_furrow), r = clamp01(p.brow_raise);
    const float activity = std::clamp((std::max(f, r) - 0.2f) / 0.3f, 0.0f, 1.0f);
    const float theta = p.roll * 0.0174532924f;
    cos_roll = std::cos(theta);
    sin_roll = std::sin(theta);
    shift_x = 3.0f * std::clamp(p.yaw, -1.0f, 1.0f);
    shift_y = 2.2f * std::clamp(p.pitch, -1.0f, 1.0f);

    eye_a = 1.0f + 1.8f * e;
    eye_b = 2.9f + 0.5f * (1.0f - e);
    inverse_a2 = 1.0 / (static_cast<double>(eye_a) * eye_a);
    inverse_b2 = 1.0 / (static_cast<double>(eye_b) * eye_b);

    const float width = 2.4f * activity * activity * (3.0f - 2.0f * activity);
    brows = width >= 0.3f;
    brow_half_width = width / 2.0f;
    brow_outer_y = -9.6f - 1.1f * f - 0.4f * r;
    brow_inner_y = -9.6f + 2.4f * f - 1.2f * r;

    mouth_half_width = 0.78f * (7.6f + 2.4f * s - 1.8f * j * (1.0f - s));
    mouth_corner_y = 6.2f - 2.6f * s + 1.4f * t;
    upper_bend = 5.0f * s - 3.0f * t - 1.1f * j;
    lower_bend = 4.0f * j + 5.0f * s - 3.0f * t;
  }

  // `near`: the features worth testing (features_near of the pixel), all by default;
  // kMayBeClipped when the point may lie beyond the feature circle.
  bool covers(float x, float y, unsigned near = kNearEye | kNearBrow | kNearMouth | kMayBeClipped) const {
    if ((near & kMayBeClipped) && farther_than(x, y, kFeatureClip)) return false;
    const float x1 = x - shift_x, y1 = y - shift_y;
    const float xr = x1 * cos_roll + y1 * sin_roll;
    const float yr = y1 * cos_roll - x1 * sin_roll;
    const float ax = std::fabs(xr);
    return ((near & kNearEye) && eye(ax, yr)) || ((near & kNearBrow) && brows && brow(ax, yr)) ||
           ((near & kNearMouth) && mouth(xr, ax, yr));
  }

  // Bits of the features near enough to matter (kNearEye, kNearBrow, kNearMouth); 0 lets
  // the rasteriser skip the 16 subsamples of a pixel far from every feature.
  unsigned features_near(float x, float y, float reach) const {
    const float x1 = x - shift_x, y1 = y - shift_y;
    const float xr = x1 * cos_roll + y1 * sin_roll;
    const float yr = y1 * cos_roll - x1 * sin_roll;
    const float ax = std::fabs(xr);
    reach += 0.01f;  // rounding of the turned coordinates
    unsigned near = 0;
    if (std::fabs(yr + 3.6f) <= eye_a + reach && std::fabs(ax - 6.708f) <= eye_b + reach) near |= kNearEye;
    if (brows) {
      const float brow_reach = brow_half_width + reach;
      if (ax >= 4.056f - brow_reach && ax <= 9.36f + brow_reach &&
          yr >= std::min(brow_outer_y, brow_inner_y) - brow_reach &&
          yr <= std::max(brow_outer_y, brow_inner_y) + brow_reach) {
        near |= kNearBrow;
      }
    }
    // The lips run between the corner height and the corner height plus their bend; the
    // band around each is at most 1.5 (1 + |slope|) high, the slope at most 2 |bend| / I.
    const float bend = std::max(std::fabs(upper_bend), std::fabs(lower_bend));
    const float band = 1.5f * (1.0f + 2.0f * bend / mouth_half_width) + reach;
    const float low = mouth_corner_y + std::min({0.0f, upper_bend, lower_bend}) - band;
    const float high = mouth_corner_y + std::max({0.0f, upper_bend, lower_bend}) + band;
    if (ax <= mouth_half_width + 1.5f + reach && yr >= low && yr <= high) near |= kNearMouth;
    return near;
  }

  bool eye(float ax, float yr) const {
    if (std::fabs(yr + 3.6f) > eye_a * kSure || std::fabs(ax - 6.708f) > eye_b * kSure) return false;
    // In double with precomputed reciprocals away from the outline, exactly on it.
    const double ey = static_cast<double>(yr + 3.6f), ex = static_cast<double>(ax - 6.708f);
    const double level = ey * ey * inverse_a2 + ex * ex * inverse_b2;
    if (level < 1 - 1e-4) return true;
    if (level > 1 + 1e-4) return false;
    const float dy = (yr + 3.6f) / eye_a, dx = (ax - 6.708f) / eye_b;
    return dy * dy + dx * dx <= 1.0f;
  }

  // A round-ended stroke from the outer end (9.36, outer y) to the inner end (4.056, inner y).
  bool brow(float ax, float yr) const {
    const float reach = brow_half_width + 0.01f;
    if (ax < 4.056f - reach || ax > 9.36f + reach) return false;
    if (yr < std::min(brow_outer_y, brow_inner_y) - reach || yr > std::max(brow_outer_y, brow_inner_y) + reach) {
      return false;
    }
    const float g = brow_inner_y - brow_outer_y;
    const float along = ((yr - brow_outer_y) * g - (ax - 9.36f) * 5.304f) / (g * g + 28.1324f);
    const float t = std::clamp(along, 0.0f, 1.0f);
    return within(ax - 9.36f + 5.304f * t, yr - (brow_outer_y + g * t), brow_half_width);
  }

  bool mouth(float xr, float ax, float yr) const {
    const float half = mouth_half_width;
    if (ax > half) {
      if (ax - half > 1.5f * kSure || std::fabs(yr - mouth_corner_y) > 1.5f * kSure) return false;
      return within(ax - half, yr - mouth_corner_y, 1.5f);
    }
    const float ratio = xr / half;
    const float q = 1.0f - ratio * ratio;
    const float upper = mouth_corner_y + upper_bend * q;
    const float lower = mouth_corner_y + lower_bend * q;
    if (upper <= yr && yr <= lower) return true;  // an open mouth is filled
    return near_lip(yr - upper, upper_bend, xr) || near_lip(yr - lower, lower_bend, xr);
  }

  // Within 1.5 of a lip line, measured across the line: |offset| / sqrt(1 + slope^2) with
  // the line's slope 2 bend x / I^2 there.
  bool near_lip(float offset, float bend, float xr) const {
    const float gap = std::fabs(offset);
    if (gap <= 1.5f) return true;  // dividing by a root of at least 1 only shrinks it
    const float most_slope = 2.0f * std::fabs(bend) * std::fabs(xr) / mouth_half_width * kSure / mouth_half_width;
    if (gap > 1.5f * (1.0f + most_slope) * kSure) return false;  // the root is at most 1 + |slope|
    const float slope = 2.0f * bend * xr / (mouth_half_width * mouth_half_width);
    // Squared in double away from the edge; the single-precision quotient decides on it.
    const double across = static_cast<double>(gap) * gap;
    const double limit = 2.25 * (1.0 + static_cast<double>(slope) * slope);
    if (across < limit * (1 - 1e-4)) return true;
    if (across > limit * (1 + 1e-4)) return false;
    return gap / std::sqrt(1.0f + slope * slope) <= 1.5f;
  }
};

struct MaskPair {
  std::vector<std::uint8_t> disc;
  std::vector<std::uint8_t> rim;
};

MaskPair compute_masks(std::uint32_t size) {
  const std::size_t pixels = static_cast<std::size_t>(size) * size;
  MaskPair masks{std::vector<std::uint8_t>(pixels), std::vector<std::uint8_t>(pixels)};
  const float k = units_per_pixel(size);
  // Single precision on purpose: the inner bound is a hair below 16.1.
  const float inner = kDiscRadius - kRimWidth;
  for (std::uint32_t row = 0; row < size; ++row) {
    for (std::uint32_t col = 0; col < size; ++col) {
      std::uint8_t disc = 0, rim = 0;
      for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
          const float d = std::hypot(subsample_at(col, j, k), subsample_at(row, i, k));
          if (d <= kDiscRadius) {
            ++disc;
            if (d >= inner) ++rim;
          }
        }
      }
      masks.disc[static_cast<std::size_t>(row) * size + col] = disc;
      masks.rim[static_cast<std::size_t>(row) * size + col] = rim;
    }
  }
  return masks;
}

std::mutex& mask_cache_lock() {
  static std::mutex lock;
  return lock;
}

std::map<std::uint32_t, std::shared_ptr<const MaskPair>>& mask_cache() {
  static std::map<std::uint32_t, std::shared_ptr<const MaskPair>> cache;
  return cache;
}

std::shared_ptr<const MaskPair> masks_for(std::uint32_t size) {
  std::lock_guard guard(mask_cache_lock());
  auto& slot = mask_cache()[size];
  if (!slot) slot = std::make_shared<const MaskPair>(compute_masks(size));
  return slot;
}

std::vector<std::uint8_t> rasterize_ring(std::uint32_t size) {
  std::vector<std::uint8_t> coverage(static_cast<std::size_t>(size) * size);
  const float k = units_per_pixel(size);
  for (std::uint32_t row = 0; row < size; ++row) {
    for (std::uint32_t col = 0; col < size; ++col) {
      std::uint8_t count = 0;
      for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
          const float x = subsample_at(col, j, k), y = subsample_at(row, i, k);
          if (std::fabs(std::hypot(x, y) - 9.2f) > 1.2f) continue;
          // Eight dashes, each 55 % of its eighth, the first from the negative x direction.
          const float eighths = (std::atan2(y, x) / 6.28318548f + 0.5f) * 8.0f;
          if (eighths - std::trunc(eighths) < 0.55f) ++count;
        }
      }
      coverage[static_cast<std::size_t>(row) * size + col] = count;
    }
  }
  return coverage;
}

}  // namespace

std::vector<std::uint8_t> rasterize_face(std::uint32_t size, const FaceParams& params) {
  std::vector<std::uint8_t> coverage(static_cast<std::size_t>(size) * size);
  if (size == 0) return coverage;
  const FaceGeometry face(params);
  const float k = units_per_pixel(size);
  const float subsample_reach = 0.375f * k * 1.4143f;  // centre to the farthest subsample
  for (std::uint32_t row = 0; row < size; ++row) {
    const float centre_y = centre_at(row, k);
    for (std::uint32_t col = 0; col < size; ++col) {
      const float centre_x = centre_at(col, k);
      if (farther_than(centre_x, centre_y, kPixelSkip)) continue;
      unsigned near = face.features_near(centre_x, centre_y, subsample_reach);
      if (near == 0) continue;
      if (!within(centre_x, centre_y, kFeatureClip - subsample_reach - 0.01f)) near |= kMayBeClipped;
      std::uint8_t count = 0;
      for (int i = 0; i < 4; ++i) {
        const float y = subsample_at(row, i, k);
        for (int j = 0; j < 4; ++j) {
          if (face.covers(subsample_at(col, j, k), y, near)) ++count;
        }
      }
      coverage[static_cast<std::size_t>(row) * size + col] = count;
    }
  }
  return coverage;
}

std::vector<std::uint8_t> colorize_face(std::uint32_t size, const std::vector<std::uint8_t>& coverage, Rgb colour,
                                        float opacity) {
  const std::size_t pixels = static_cast<std::size_t>(size) * size;
  std::vector<std::uint8_t> image(pixels * 4);
  if (size == 0) return image;
  const auto masks = masks_for(size);
  const std::uint8_t brightest = std::max({colour.r, colour.g, colour.b});
  const float rim_lift = 0.42f * (1.0f - static_cast<float>(brightest) / 255.0f);
  const float alpha_scale = std::min(1.0f, opacity);
  const float channels[3] = {static_cast<float>(colour.r), static_cast<float>(colour.g),
                             static_cast<float>(colour.b)};
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t disc = masks->disc[i];
    if (disc == 0) continue;
    const float cover = i < coverage.size() ? std::min(1.0f, static_cast<float>(coverage[i]) / 16.0f) : 0.0f;
    const float rim = std::min(1.0f, static_cast<float>(masks->rim[i]) / static_cast<float>(disc)) * rim_lift;
    const float mix = 1.0f - (1.0f - cover) * (1.0f - rim);
    for (int c = 0; c < 3; ++c) image[i * 4 + c] = to_byte(channels[c] + (255.0f - channels[c]) * mix);
    image[i * 4 + 3] = to_byte(static_cast<float>(disc) / 16.0f * alpha_scale * 255.0f);
  }
  return image;
}

FaceParams preset_face_params(std::uint8_t preset) {
  FaceParams params;
  switch (preset) {
    case kPresetRing:
      break;
    case kPresetNeutral:
      params.eye_open = 1;
      break;
    case kPresetSmile:
      params.smile = 1;
      params.eye_open = 1;
      break;
    case kPresetTense:
      params.mouth_tension = 0.3f;
      params.eye_open = 1;
      params.brow_furrow = 1;
      break;
    default:
      break;  // the idle face: everything 0
  }
  return params;
}

float preset_opacity(std::uint8_t preset) {
  return preset <= kPresetTense ? 1.0f : 0.7f;
}

std::vector<std::uint8_t> render_face_preset(std::uint8_t preset, std::uint32_t size) {
  if (size == 0) return {};
  const auto coverage = preset == kPresetRing ? rasterize_ring(size) : rasterize_face(size, preset_face_params(preset));
  return colorize_face(size, coverage, kFaceGrey, preset_opacity(preset));
}

std::size_t cached_mask_sizes() {
  std::lock_guard guard(mask_cache_lock());
  return mask_cache().size();
}

}  // namespace zuvo::app
