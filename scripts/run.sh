#!/usr/bin/env bash
# Installs what is missing, builds, and starts Zuvo, measuring at once.
#
# With a display: the tray application itself, measuring the camera, or recorded frames made
# from the shared face photographs and video when the machine has no camera. It keeps running
# until you quit it from its tray menu (or press Ctrl+C here).
#
# Without a display (a server): the application runs on a virtual screen (Xvfb) with its own
# session bus, measures recorded frames for a bounded time, prints what it logs, saves a
# screenshot of the screen with the main window, and exits.
#
# Options:
#   --seconds N   how long the run without a display lasts (default 75)
#   --headless    use the virtual screen even when a display is there
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
app="$build/app/zuvo"

seconds=75
headless=
while (($#)); do
  case "$1" in
    --seconds) seconds=${2:?--seconds needs a number}; shift 2 ;;
    --headless) headless=1; shift ;;
    --inside-virtual-screen) shift; inside=1 ;;
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
case "$seconds" in ''|*[!0-9]*) echo "run.sh: --seconds needs a whole number" >&2; exit 2 ;; esac

# The second half of a run without a display: inside xvfb-run and dbus-run-session.
if [ -n "${inside:-}" ]; then
  log="$build/run-log.txt"
  shot="$build/run-screenshot.png"
  rm -f "$shot"
  "$app" 2> >(tee "$log" >&2) &
  pid=$!
  # The screenshot is taken once measuring has gone on for a while, so that the main window
  # shows the live readout; the app ends by itself (ZUVO_QUIT_AFTER).
  shot_at=$((seconds * 2 / 3))
  for ((i = 0; i < shot_at; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 1
  done
  if kill -0 "$pid" 2>/dev/null; then
    import -window root "$shot" 2>/dev/null || echo "run.sh: no screenshot could be taken" >&2
  fi
  status=0
  wait "$pid" || status=$?
  exit "$status"
fi

echo "== Installing what is missing and building (the first build takes several minutes)"
"$here/scripts/build.sh"

models=$(sed -n 's/^ZUVO_MODELS_DIR:PATH=//p' "$build/CMakeCache.txt")
fixtures=$(sed -n 's/^ZUVO_FIXTURES_DIR:PATH=//p' "$build/CMakeCache.txt")
export ZUVO_MODELS_DIR="${ZUVO_MODELS_DIR:-$models}"
export ZUVO_LOG=1
export ZUVO_AUTOSTART=1

use_recorded_frames() {
  echo "== Making recorded frames from $fixtures/faces"
  "$here/scripts/make-recorded-frames.sh" "$fixtures/faces" "$build/recorded-frames"
  export ZUVO_FAKE_FRAMES="$build/recorded-frames"
  # Recorded runs keep their settings, calibration and day record inside the build folder.
  export ZUVO_DATA_DIR="${ZUVO_DATA_DIR:-$build/run-data}"
  if [ ! -e "$ZUVO_DATA_DIR/settings.json" ]; then
    # A first recorded run shows the live view (not the first-run guide) and invites often.
    mkdir -p "$ZUVO_DATA_DIR"
    printf '{\n  "frequency": "demo",\n  "onboarded": true\n}' >"$ZUVO_DATA_DIR/settings.json"
  fi
}

if [ -z "$headless" ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  if [ -z "${ZUVO_FAKE_FRAMES:-}" ] && ! compgen -G "/dev/video*" >/dev/null; then
    echo "== No camera on this machine: measuring recorded frames instead"
    use_recorded_frames
  fi
  echo "== Starting Zuvo; it lives in the tray (quit it from the tray menu, or press Ctrl+C)"
  exec "$app"
fi

[ -n "${ZUVO_FAKE_FRAMES:-}" ] || use_recorded_frames
export ZUVO_QUIT_AFTER="$seconds"
echo "== No display: running Zuvo on a virtual screen for $seconds s, measuring recorded frames"
echo "   (data in ${ZUVO_DATA_DIR:-the user data folder}); what it logs follows"
# xvfb-run outside, dbus-run-session inside: the other way round WebKit's helper services
# cannot open the display.
status=0
xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "$0" --inside-virtual-screen --seconds "$seconds" ||
  status=$?
echo "== Zuvo ended with exit code $status"
echo "   log:        $build/run-log.txt"
if [ -f "$build/run-screenshot.png" ]; then
  echo "   screenshot: $build/run-screenshot.png"
fi
exit "$status"
