#!/usr/bin/env bash
# Installs everything the build, the tests and the app need on Debian 12, as root.
# Idempotent: packages already present are not asked for again, and the ONNX Runtime
# tarball is cached, so a second run downloads nothing.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates openssl
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libcurl4-openssl-dev libturbojpeg0-dev libbrotli-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libnotify-dev
  libpng-dev libegl-dev
  xvfb xauth dbus-x11 imagemagick
  openbox x11-utils xdotool python3 python3-gi gir1.2-glib-2.0
  libonnx-dev libprotobuf-dev libflatbuffers-dev libxnnpack-dev
  ffmpeg chromium
  fonts-noto-cjk
)
# npm fetches ONNX Runtime and the page-test driver; a machine that already has Node.js
# (with its own npm) keeps it.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  if [ "$(id -u)" != 0 ]; then
    echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

[ -x "$here/scripts/fetch-onnxruntime.sh" ] && "$here/scripts/fetch-onnxruntime.sh"

# The page tests' driver (playwright-core, pinned by ui/tests/package-lock.json). npm ci
# runs only when the lock file changed since the last install, so a second run fetches
# nothing.
pages="$here/ui/tests"
if [ -f "$pages/package-lock.json" ]; then
  stamp="$pages/node_modules/.zuvo-lock-sha256"
  want=$(sha256sum "$pages/package-lock.json" | cut -d' ' -f1)
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
    (cd "$pages" && npm ci --no-audit --no-fund --loglevel=error)
    echo "$want" >"$stamp"
  fi
fi
