/*
 * Tests for `fit_main_window`, which decides the size and place of the default main window on a
 * monitor's work area. It allows for the window manager's frame, or returns nothing to leave
 * placement alone.
 */
#include "desktop/main_window_fit.h"

#include <gtest/gtest.h>

namespace zuvo::app {
namespace {

// The default 1080 × 860 window (at least 420 × 480) on work areas of common screens; openbox's
// frame is 1 px at the sides and the bottom and 21 px over the page.
TEST(MainWindowFit, OpensAsLargeAsTheWorkAreaAllowsCentred) {
  const FrameExtents none{};
  const FrameExtents openbox{.left = 1, .right = 1, .top = 21, .bottom = 1};
  struct Case {
    const char* what;
    std::optional<MonitorArea> work_area;
    FrameExtents frame;
    std::optional<MainWindowFit> expected;
  };
  // When the window plus its frame fits (1080+2 by 860+22), the result is empty. Otherwise the
  // page shrinks to the work area less the frame and is centred. For 1366 × 736 at y 32, the
  // height is 736−22 = 714, x = (1366−1082)/2 = 142 and y = 32.
  const Case cases[] = {
      {"a full HD screen: left to the window manager", MonitorArea{0, 0, 1920, 1080}, openbox, std::nullopt},
      {"exactly the window and its frame", MonitorArea{0, 0, 1082, 882}, openbox, std::nullopt},
      {"one pixel short in height", MonitorArea{0, 0, 1082, 881}, openbox, MainWindowFit{1080, 859, 0, 0}},
      {"1366 × 768 less a 32 px panel", MonitorArea{0, 32, 1366, 736}, openbox, MainWindowFit{1080, 714, 142, 32}},
      {"1280 × 700, frame unknown yet", MonitorArea{0, 0, 1280, 700}, none, MainWindowFit{1080, 700, 100, 0}},
      {"1280 × 700", MonitorArea{0, 0, 1280, 700}, openbox, MainWindowFit{1080, 678, 99, 0}},
      {"a narrow screen", MonitorArea{0, 0, 800, 1200}, none, MainWindowFit{800, 860, 0, 170}},
      {"a second monitor to the right", MonitorArea{1920, 0, 1024, 600}, none, MainWindowFit{1024, 600, 1920, 0}},
      {"smaller than the minimum: the minimum, at the corner", MonitorArea{10, 20, 400, 300}, openbox,
       MainWindowFit{420, 480, 10, 20}},
      {"no monitor known", std::nullopt, openbox, std::nullopt},
  };
  // The two 1280 × 700 cases show the frame's effect on centring: x is 100 with no frame and
  // (1280−1082)/2 = 99 with it.
  for (const Case& test : cases) {
    EXPECT_EQ(fit_main_window(kMainWindow, test.work_area, test.frame), test.expected) << test.what;
  }
}

}  // namespace
}  // namespace zuvo::app
