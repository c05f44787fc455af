#!/usr/bin/env bash
# Builds the window renderers if needed and saves a picture of the main window, filled with the
# example widget package, to docs/screenshot.png, and one of the publish dialog for that package to
# docs/publish-dialog.png. Runs under Xvfb when available, else offscreen.
#
# The picture shows the folders a user would have: the window really works on
# /home/anna/pakete/raum-widgets and /home/anna/pakete/export, which exist only in a private mount
# namespace (unshare) over a temporary folder, so nothing of this machine's paths ends up in it.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build/screenshot}"
output="${1:-$root/docs/screenshot.png}"
publish_output="${2:-$root/docs/publish-dialog.png}"

if ! unshare --map-root-user --mount true 2>/dev/null; then
  echo "screenshot.sh needs unprivileged user and mount namespaces (unshare) for its private /home" >&2
  exit 1
fi

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPACKER_TESTS=OFF -DPACKER_BENCHMARKS=OFF
fi
cmake --build "$build" --target packer_window_screenshot publish_dialog_screenshot

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
user_home="$work/home/anna/pakete"
mkdir -p "$user_home/export" "$user_home/veroeffentlicht"
cp -R "$root/examples/widget-package" "$user_home/raum-widgets"
# The project may itself live under /home, which the private mount hides: copy what runs.
cp "$build/bin/packer_window_screenshot" "$work/renderer"
cp "$build/bin/publish_dialog_screenshot" "$work/publish-renderer"

if command -v xvfb-run >/dev/null 2>&1; then
  run=(env QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1440x1024x24")
else
  run=(env QT_QPA_PLATFORM=offscreen)
fi
unshare --map-root-user --mount bash -c 'mount --bind "$1/home" /home && shift && exec "$@"' _ "$work" \
  "${run[@]}" "$work/renderer" /home/anna/pakete/raum-widgets /home/anna/pakete/export "$work/screenshot.png"
# The window at its minimum and on a laptop screen of 1366 x 768 less a taskbar.
for size in 760x620 1366x728; do
  unshare --map-root-user --mount bash -c 'mount --bind "$1/home" /home && shift && exec "$@"' _ "$work" \
    "${run[@]}" "$work/renderer" /home/anna/pakete/raum-widgets /home/anna/pakete/export "$work/screenshot-$size.png" "$size"
done

unshare --map-root-user --mount bash -c 'mount --bind "$1/home" /home && shift && exec "$@"' _ "$work" \
  "${run[@]}" "$work/publish-renderer" /home/anna/pakete/raum-widgets /home/anna/pakete/veroeffentlicht \
  "$work/publish-dialog.png"

mkdir -p "$(dirname "$output")" "$(dirname "$publish_output")"
cp "$work/screenshot.png" "$output"
for size in 760x620 1366x728; do cp "$work/screenshot-$size.png" "$(dirname "$output")/screenshot-$size.png"; done
cp "$work/publish-dialog.png" "$publish_output"
echo "$output"
echo "$publish_output"
