#!/usr/bin/env bash
# Builds the window renderer if needed and saves a picture of the main window, filled with the
# example widget package, to docs/screenshot.png. Runs under Xvfb when available, else offscreen.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build/screenshot}"
output="${1:-$root/docs/screenshot.png}"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPACKER_TESTS=OFF -DPACKER_BENCHMARKS=OFF
fi
cmake --build "$build" --target packer_window_screenshot

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/export"
source_dir="$root/examples/widget-package"
if [ ! -d "$source_dir" ]; then
  # No example yet: a minimal valid widget package source.
  source_dir="$work/widget-package"
  mkdir -p "$source_dir"
  cat > "$source_dir/manifest.json" <<'JSON'
{"id":"demo.widgets","name":"Demo","format":"tavolin-widget-package","license":"MIT","version":"1.0.0",
 "apiVersion":"0.1","widgets":[{"type":"demo.widgets/clock","label":"Uhr",
 "render":{"kind":"text","valueKey":"text"},"defaults":{"text":"hi"},
 "propertyGroups":[{"label":"Inhalt","fields":[{"key":"text","type":"text","label":"Text"}]}]}]}
JSON
fi

mkdir -p "$(dirname "$output")"
renderer="$build/bin/packer_window_screenshot"
if command -v xvfb-run >/dev/null 2>&1; then
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" "$renderer" "$source_dir" "$work/export" "$output"
else
  QT_QPA_PLATFORM=offscreen "$renderer" "$source_dir" "$work/export" "$output"
fi
echo "$output"
