/*
 * Decides from an OpenGL renderer name whether web views use hardware acceleration.
 * is_software_renderer matches known software renderer names without regard to case, and
 * choose_rendering turns that result, or a missing name, into a choice and one diagnostic line.
 */
#include "desktop/rendering_policy.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace zuvo::app {

namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char keeps std::tolower defined for bytes above 127.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

bool is_software_renderer(std::string_view renderer) {
  // Mesa names them "llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe", and the classic swrast
  // driver "Software Rasterizer"; the DRI driver that carries them is swrast_dri.so.
  static constexpr std::array<std::string_view, 4> kSoftware = {"llvmpipe", "softpipe", "swrast", "software rasterizer"};
  const std::string name = lowered(renderer);
  // This is a substring match. "llvmpipe (LLVM 15.0.6, 256 bits)" lowers to text containing
  // "llvmpipe", so it counts as software; an empty name matches none of the words.
  return std::ranges::any_of(kSoftware, [&](std::string_view word) { return name.find(word) != std::string::npos; });
}

RenderingChoice choose_rendering(std::optional<std::string_view> renderer) {
  // Both a missing renderer and an empty one turn hardware acceleration off.
  if (!renderer || renderer->empty()) {
    return {.hardware_acceleration = false,
            .diagnostic = "rendering: no OpenGL renderer: pages drawn without hardware acceleration"};
  }
  const std::string quoted = "\"" + std::string(*renderer) + "\"";
  if (is_software_renderer(*renderer)) {
    return {.hardware_acceleration = false,
            .diagnostic = "rendering: OpenGL renderer " + quoted +
                          " is software: pages drawn without hardware acceleration"};
  }
  return {.hardware_acceleration = true,
          .diagnostic = "rendering: OpenGL renderer " + quoted + ": pages drawn with WebKit's default"};
}

}  // namespace zuvo::app
