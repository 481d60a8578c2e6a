// How WebKit draws the pages, decided once at start-up from the OpenGL renderer the desktop
// offers. WebKit draws through the graphics processor by default; where the only renderer
// is a software one (Mesa's llvmpipe, softpipe or swrast: virtual machines, remote desktops,
// Xvfb), that path costs several processor cores for a live preview and has crashed the web
// process inside Mesa, so the pages are then drawn without hardware acceleration. With no
// OpenGL at all the same holds. A real graphics processor keeps WebKit's default.
//
// Pure: the shell asks the platform for the renderer's name (gl_renderer_egl.h) and passes it
// here before it makes the first web view. Callable from any thread.
//
//   choose_rendering("llvmpipe (LLVM 15.0.6, 256 bits)")
//     -> {.hardware_acceleration = false,
//         .diagnostic = "rendering: OpenGL renderer \"llvmpipe (LLVM 15.0.6, 256 bits)\" is software: ..."}
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zuvo::app {

struct RenderingChoice {
  // False: every web view's hardware acceleration policy is "never".
  bool hardware_acceleration = true;
  // The one diagnostic line that says which and why.
  std::string diagnostic;
};

// True for Mesa's software renderers, whatever the version text around the name.
bool is_software_renderer(std::string_view renderer);

// `renderer`: OpenGL's renderer string, none (or empty) when no OpenGL context could be made.
RenderingChoice choose_rendering(std::optional<std::string_view> renderer);

}  // namespace zuvo::app
