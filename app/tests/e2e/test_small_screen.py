"""On a screen smaller than the main window's default 1080 × 860, the window first opens at the
largest size that fits, centred, its frame inside the screen, rather than at the top left and
running past the bottom."""
import shutil
import subprocess
import tempfile
import unittest

from zuvo_harness import JourneyTest, geometry, screenshot, viewable_window, wait_until, write_settings

# Read by app/CMakeLists.txt: this journey's Xvfb screen.
SCREEN = "1280x700x24"
SCREEN_WIDTH, SCREEN_HEIGHT = 1280, 700


def frame_of(window):
    """The window's outer rectangle with the window manager's frame: x, y, width, height."""
    place = geometry(window)
    out = subprocess.run(["xprop", "-id", window, "_NET_FRAME_EXTENTS"], capture_output=True, text=True).stdout
    if "=" not in out:
        return None
    left, right, top, bottom = (int(v) for v in out.split("=")[1].split(","))
    return (place["x"] - left, place["y"] - top, place["width"] + left + right, place["height"] + top + bottom,
            place["width"], place["height"])


class SmallScreen(JourneyTest):
    window_manager = True

    def test_the_main_window_opens_as_large_as_fits_and_centred(self):
        # A user past the first-run guide, so nothing but the window itself is judged.
        data = tempfile.mkdtemp(prefix="zuvo-small-screen-")
        self.addCleanup(shutil.rmtree, data, True)
        write_settings(data)
        app = self.start_app(data_dir=data, env={"ZUVO_LOCALE": "en"})
        app.wait_for_page("main")
        main = viewable_window("Zuvo")

        def fitted():
            frame = frame_of(main)
            if frame is None:
                return None
            x, y, width, height, _, _ = frame
            inside = x >= 0 and y >= 0 and x + width <= SCREEN_WIDTH and y + height <= SCREEN_HEIGHT
            return frame if inside and height == SCREEN_HEIGHT else None

        frame = wait_until(fitted, f"the main window's frame to fill the screen's height (at first {frame_of(main)})")
        x, y, width, height, page_width, page_height = frame
        self.assertEqual(page_width, 1080, "as wide as by default: the screen is wider")
        self.assertLess(page_height, 860)
        self.assertLessEqual(abs(x - (SCREEN_WIDTH - width) / 2), 1, f"centred across: {frame}")
        self.assertEqual(y, 0, frame)
        # The picture once the page has started and drawn at the new size.
        app.poll("main", "return document.documentElement.dataset.i18n === 'ready' && "
                         "document.querySelector('#stateFace svg') !== null", "the main page to start")
        app.eval("main", "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))); "
                         "return true")
        screenshot("small-screen-main")
        self.assertEqual(app.stop(), 0)


if __name__ == "__main__":
    unittest.main()
