// The main window's first size and place on a screen too small for it. Where the work area of
// the monitor (the screen less the desktop's panels) holds the window at its default size, with
// the window manager's frame around it, nothing changes: the window manager places it. Where it
// does not, the window opens at the largest size that fits, never below its minimum, centred in
// the work area, its frame's top left corner kept inside it.
//
// Pure; the GTK shell asks it when it makes the main window (the frame unknown yet) and again
// once the window is on screen and its frame is known.
//
// Example: a 1280 × 700 work area and a frame of 1 px sides and a 22 px title bar (23 top and
// bottom together): 1080 × 677 at (99, 0), the frame's corner.
#pragma once

#include <optional>

#include "desktop/window_actions.h"
#include "lifecycle/configuration.h"

namespace zuvo::app {

// What the window manager draws around the page, in logical units.
struct FrameExtents {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
};

struct MainWindowFit {
  int width = 0;   // the page's size, without the frame
  int height = 0;
  int x = 0;       // the frame's top left corner
  int y = 0;
  friend bool operator==(const MainWindowFit&, const MainWindowFit&) = default;
};

// None: the default size fits (or no monitor is known), and the window manager places it.
std::optional<MainWindowFit> fit_main_window(const WindowDefinition& window, const std::optional<MonitorArea>& work_area,
                                             const FrameExtents& frame);

}  // namespace zuvo::app
