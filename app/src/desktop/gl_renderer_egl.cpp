/*
 * Finds the GL renderer name. It gets an EGL display for GDK's display, initializes it, makes a
 * surfaceless OpenGL ES 2 context current, and reads the renderer string through a glGetString
 * fetched with eglGetProcAddress. Each step is then undone in reverse. Any failure along the way
 * yields no name rather than an error.
 */
#include "desktop/gl_renderer_egl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <gdk/gdk.h>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace zuvo::app {

namespace {

constexpr EGLenum kGlRenderer = 0x1F01;  // GL_RENDERER
using GetString = const unsigned char* (*)(EGLenum);

EGLDisplay platform_display() {
  GdkDisplay* display = gdk_display_get_default();
  // The extension entry point is looked up at run time. When it is missing, or GDK has no default
  // display, the function returns EGL_NO_DISPLAY and the caller falls back.
  auto* get_platform_display =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (display != nullptr && get_platform_display != nullptr) {
#ifdef GDK_WINDOWING_X11
    // Only the backends compiled into GDK are checked; a display of any other backend falls
    // through to EGL_NO_DISPLAY.
    if (GDK_IS_X11_DISPLAY(display)) {
      return get_platform_display(EGL_PLATFORM_X11_KHR, gdk_x11_display_get_xdisplay(display), nullptr);
    }
#endif
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(display)) {
      return get_platform_display(EGL_PLATFORM_WAYLAND_KHR, gdk_wayland_display_get_wl_display(display), nullptr);
    }
#endif
  }
  return EGL_NO_DISPLAY;
}

EGLDisplay gdk_egl_display() {
  EGLDisplay display = platform_display();
  // Falls back to EGL's default display when no platform display could be made.
  return display != EGL_NO_DISPLAY ? display : eglGetDisplay(EGL_DEFAULT_DISPLAY);
}

std::optional<std::string> renderer_of_current_context() {
  // Fetched through EGL instead of being called directly, so a missing entry point gives none
  // instead of a failure.
  auto* get_string = reinterpret_cast<GetString>(eglGetProcAddress("glGetString"));
  if (get_string == nullptr) return std::nullopt;
  const unsigned char* name = get_string(kGlRenderer);
  if (name == nullptr) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(name));
}

}  // namespace

std::optional<std::string> probe_gl_renderer() {
  EGLDisplay display = gdk_egl_display();
  if (display == EGL_NO_DISPLAY) return std::nullopt;
  if (eglInitialize(display, nullptr, nullptr) != EGL_TRUE) return std::nullopt;
  std::optional<std::string> renderer;
  const EGLint config_wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  // The ES API is bound before the context is created, because eglCreateContext makes a context of
  // the API bound on this thread.
  if (eglBindAPI(EGL_OPENGL_ES_API) == EGL_TRUE &&
      eglChooseConfig(display, config_wanted, &config, 1, &configs) == EGL_TRUE && configs > 0) {
    const EGLint context_wanted[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_wanted);
    if (context != EGL_NO_CONTEXT) {
      // Without a surface (EGL_KHR_surfaceless_context, which every Mesa driver offers).
      if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE) {
        renderer = renderer_of_current_context();
        // Released before the context is destroyed, so no context is left current on this thread.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      }
      eglDestroyContext(display, context);
    }
  }
  // Runs on every path after a successful eglInitialize, including when no config or context was
  // found.
  eglTerminate(display);
  eglReleaseThread();
  return renderer;
}

}  // namespace zuvo::app
