#!/usr/bin/env bash
# Runs a cross-compiled test program under Wine in its own prefix (kept between runs, as making
# one takes half a minute). Missing Wine or a missing program fails the test.
# Usage: run_under_wine.sh PROGRAM.exe PREFIX [ARGUMENTS...]
set -euo pipefail
program="$1" prefix="$(realpath -m "$2")"
shift 2
wine="$(command -v wine || true)"
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
if [ ! -x "$wine" ]; then
  echo "Wine not found (wine on PATH or /usr/lib/wine/wine64); run scripts/install-deps.sh" >&2
  exit 1
fi
if [ ! -f "$program" ]; then
  echo "$program was not built (x86_64-w64-mingw32-g++-posix missing?); run scripts/install-deps.sh" >&2
  exit 1
fi

source "$(dirname "$0")/../../support/link_fixture.sh"
trap 'rm -rf "$fixture"' EXIT

export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
status=0
"$wine" "$program" "$@" || status=$?
wineserver="$(dirname "$wine")/wineserver"
[ -x "$wineserver" ] || wineserver=wineserver
"$wineserver" -w || true
exit "$status"
