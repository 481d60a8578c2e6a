// Software drawing of the tray icon's face into small square RGBA images.
//
// A picture is drawn on a square of 36 x 36 face units with the origin at its centre
// (x to the right, y downward), whatever the pixel size N: one pixel is 36 / N units
// wide and is sampled at 4 x 4 subsamples. Drawing takes two steps:
//   - rasterize_face: a coverage map, one byte per pixel counting (0..16) the subsamples
//     that lie on a white feature (eyes, brows, mouth);
//   - colorize_face: a coloured disc of radius 17.3 with a lighter rim (16.1..17.3),
//     white where the features cover it, anti-aliased through alpha at the disc's edge.
// render_face_preset draws the five fixed pictures: 0 the dashed ring (measuring, no
// face), 1 neutral, 2 smile, 3 tense, any other value (the shell uses 255) the dimmed
// idle face with shut eyes.
//
// Pure functions apart from the process-wide cache of disc and rim masks, one pair per
// size, shared under its own lock (the tray face thread and the main thread both draw).
// All arithmetic is single precision, so the pixels are the same on every machine.
// The tray draws at 48 to 144; the hand-worked test cases use 16 and 36, where a pixel
// spans a round number of face units. N = 0 gives empty results.
#pragma once

#include <cstdint>
#include <vector>

#include "tray/face_params.h"

namespace zuvo::app {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb kFaceGrey{36, 36, 38};
inline constexpr std::uint8_t kPresetRing = 0;
inline constexpr std::uint8_t kPresetNeutral = 1;
inline constexpr std::uint8_t kPresetSmile = 2;
inline constexpr std::uint8_t kPresetTense = 3;
inline constexpr std::uint8_t kPresetIdle = 255;

// N x N bytes, row by row from the top; each byte 0..16.
std::vector<std::uint8_t> rasterize_face(std::uint32_t size, const FaceParams& params);

// N x N x 4 bytes (red, green, blue, alpha), row by row from the top; pixels outside the
// disc are (0, 0, 0, 0). `coverage` must hold N x N bytes (a shorter map counts as empty).
std::vector<std::uint8_t> colorize_face(std::uint32_t size, const std::vector<std::uint8_t>& coverage, Rgb colour,
                                        float opacity);

std::vector<std::uint8_t> render_face_preset(std::uint8_t preset, std::uint32_t size);

// The parameters and opacity of presets 1..3 and of the idle face (any other value but 0).
FaceParams preset_face_params(std::uint8_t preset);
float preset_opacity(std::uint8_t preset);

// How many sizes have a cached mask pair (for tests of the cache).
std::size_t cached_mask_sizes();

}  // namespace zuvo::app
