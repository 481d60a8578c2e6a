/*
 * Computes the main window's fitted size and position from the monitor's work area and the frame
 * extents. It returns none when the default size, frame included, already fits.
 */
#include "desktop/main_window_fit.h"

#include <algorithm>
#include <cmath>

namespace zuvo::app {

std::optional<MainWindowFit> fit_main_window(const WindowDefinition& window, const std::optional<MonitorArea>& work_area,
                                             const FrameExtents& frame) {
  if (!work_area) return std::nullopt;
  // The area is floored to whole units, so a width of 1279.6 counts as 1279.
  const int area_x = static_cast<int>(std::floor(work_area->x));
  const int area_y = static_cast<int>(std::floor(work_area->y));
  const int area_width = static_cast<int>(std::floor(work_area->width));
  const int area_height = static_cast<int>(std::floor(work_area->height));
  const int frame_width = frame.left + frame.right;
  const int frame_height = frame.top + frame.bottom;
  if (window.width + frame_width <= area_width && window.height + frame_height <= area_height) return std::nullopt;

  MainWindowFit fit;
  // Clamping keeps the page between its minimum and default sizes; an area narrower than min_width
  // still gives min_width.
  fit.width = std::clamp(area_width - frame_width, window.min_width, window.width);
  fit.height = std::clamp(area_height - frame_height, window.min_height, window.height);
  // Centred; a window larger than the area keeps its title bar in reach at the area's corner.
  fit.x = area_x + std::max(0, (area_width - fit.width - frame_width) / 2);
  fit.y = area_y + std::max(0, (area_height - fit.height - frame_height) / 2);
  return fit;
}

}  // namespace zuvo::app
