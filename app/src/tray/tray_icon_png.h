// PNG files of the tray icon's RGBA images. The tray host takes the icon as a file, so
// every drawn image is encoded here, on the tray face thread.
//
// libpng's simplified writer stores the straight (not premultiplied) RGBA bytes as they
// are, so a decoded file gives back exactly the drawn pixels, the disc's soft edge
// included.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace zuvo::app {

// A whole PNG file of a size x size RGBA image (rows from the top, 4 bytes a pixel).
// Fails with the encoder's message when the image is empty or shorter than
// size x size x 4 bytes, or when libpng refuses it.
std::expected<std::vector<std::uint8_t>, std::string> encode_png_rgba(const std::vector<std::uint8_t>& rgba,
                                                                     std::uint32_t size);

}  // namespace zuvo::app
