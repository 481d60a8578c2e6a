// The name of the OpenGL renderer on the desktop the app runs on, as WebKit would find it:
// an EGL display on GDK's display (X11 or Wayland), a throw-away OpenGL ES context made
// current without a surface, and its GL_RENDERER string. Everything made is released again.
// Main thread, after GTK has opened its display, before the first web view exists.
#pragma once

#include <optional>
#include <string>

namespace zuvo::app {

// None when there is no EGL display, no context can be made or the string is missing.
std::optional<std::string> probe_gl_renderer();

}  // namespace zuvo::app
