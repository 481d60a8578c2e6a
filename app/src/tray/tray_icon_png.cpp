/*
 * Encodes the icon's RGBA bytes as a PNG file in memory with libpng's simplified writer, in two
 * passes: a call with a null buffer only fills in the needed byte count, then the buffer is
 * allocated at that size and the same call writes into it.
 */
#include "tray/tray_icon_png.h"

#include <png.h>

namespace zuvo::app {

std::expected<std::vector<std::uint8_t>, std::string> encode_png_rgba(const std::vector<std::uint8_t>& rgba,
                                                                     std::uint32_t size) {
  const std::size_t stride = static_cast<std::size_t>(size) * 4;
  // The cap keeps the stride within png_int_32: at most 65535 x 4 = 262140 bytes a row.
  if (size == 0 || size > 65535 || rgba.size() < stride * size) {
    return std::unexpected("tray icon PNG: the image is empty or does not hold its pixels");
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = size;
  image.height = size;
  image.format = PNG_FORMAT_RGBA;
  image.flags = PNG_IMAGE_FLAG_FAST;  // a few hundred bytes more, much less time
  png_alloc_size_t bytes = 0;
  // The first call measures, the second writes.
  if (!png_image_write_to_memory(&image, nullptr, &bytes, 0, rgba.data(), static_cast<png_int_32>(stride),
                                 nullptr)) {
    // The message is copied out first, then png_image_free releases any state libpng kept for the
    // image.
    std::string cause = image.message;
    png_image_free(&image);
    return std::unexpected("tray icon PNG: " + cause);
  }
  std::vector<std::uint8_t> file(bytes);
  if (!png_image_write_to_memory(&image, file.data(), &bytes, 0, rgba.data(), static_cast<png_int_32>(stride),
                                 nullptr)) {
    std::string cause = image.message;
    png_image_free(&image);
    return std::unexpected("tray icon PNG: " + cause);
  }
  // Trims the buffer to the length the writing call reports.
  file.resize(bytes);
  return file;
}

}  // namespace zuvo::app
