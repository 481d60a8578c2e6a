/*
 * Tests for `choose_rendering`, which takes the OpenGL renderer name, if any, and decides whether
 * pages are drawn with hardware acceleration. It also writes a one-line diagnostic saying why.
 */
#include <gtest/gtest.h>

#include "desktop/rendering_policy.h"

namespace zuvo::app {
namespace {

TEST(RenderingPolicy, SoftwareRenderersAndNoOpenGlDrawWithoutAcceleration) {
  struct Case {
    std::optional<std::string_view> renderer;
    bool hardware_acceleration;
  };
  // Software renderer names are matched regardless of letter case, so the upper-case name also
  // turns acceleration off. An absent name or an empty one also means no acceleration.
  const Case cases[] = {
      // Mesa's software renderers, as Debian 12's Mesa names them, in any case.
      {"llvmpipe (LLVM 15.0.6, 256 bits)", false},
      {"LLVMPIPE (LLVM 11.0.1, 128 bits)", false},
      {"softpipe", false},
      {"Software Rasterizer", false},
      {"Mesa swrast", false},
      // No context at all.
      {std::nullopt, false},
      {"", false},
      // Real graphics processors.
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", true},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", true},
      {"NVIDIA GeForce GTX 1650/PCIe/SSE2", true},
      {"virgl (AMD Radeon Graphics)", true},
  };
  for (const Case& c : cases) {
    const RenderingChoice choice = choose_rendering(c.renderer);
    const std::string name(c.renderer.value_or("(none)"));
    EXPECT_EQ(choice.hardware_acceleration, c.hardware_acceleration) << name;
    // The renderer name is checked in quotes only when there is one. Every diagnostic must start
    // with the same prefix and stay on a single line.
    if (c.renderer && !c.renderer->empty()) {
      EXPECT_NE(choice.diagnostic.find("\"" + name + "\""), std::string::npos) << choice.diagnostic;
    }
    EXPECT_TRUE(choice.diagnostic.starts_with("rendering: ")) << choice.diagnostic;
    EXPECT_EQ(choice.diagnostic.find('\n'), std::string::npos) << choice.diagnostic;
  }
}

// The exact wording of the three outcomes: software renderer, no renderer, and hardware renderer
// left to the default.
TEST(RenderingPolicy, TheLineSaysWhichWay) {
  EXPECT_EQ(choose_rendering("llvmpipe (LLVM 15.0.6, 256 bits)").diagnostic,
            "rendering: OpenGL renderer \"llvmpipe (LLVM 15.0.6, 256 bits)\" is software: pages drawn without "
            "hardware acceleration");
  EXPECT_EQ(choose_rendering(std::nullopt).diagnostic,
            "rendering: no OpenGL renderer: pages drawn without hardware acceleration");
  EXPECT_EQ(choose_rendering("NVIDIA GeForce GTX 1650/PCIe/SSE2").diagnostic,
            "rendering: OpenGL renderer \"NVIDIA GeForce GTX 1650/PCIe/SSE2\": pages drawn with WebKit's default");
}

}  // namespace
}  // namespace zuvo::app
