// The width and height a JPEG file declares in its frame header, for checking preview
// replies without a decoder.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace zuvo::app::testing {

inline std::optional<std::pair<int, int>> jpeg_size(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return std::nullopt;
  std::size_t at = 2;
  while (at + 4 <= bytes.size()) {
    if (bytes[at] != 0xFF) return std::nullopt;
    const std::uint8_t marker = bytes[at + 1];
    const std::size_t length = (bytes[at + 2] << 8) | bytes[at + 3];
    const bool frame_header = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame_header && at + 9 <= bytes.size()) {
      const int height = (bytes[at + 5] << 8) | bytes[at + 6];
      const int width = (bytes[at + 7] << 8) | bytes[at + 8];
      return std::pair{width, height};
    }
    at += 2 + length;
  }
  return std::nullopt;
}

}  // namespace zuvo::app::testing
