#!/usr/bin/env bash
# Runs a program of the Windows build under Wine: CTest's emulator for the cross-built tests.
# The Wine prefix is the build's own and is kept, as making one takes a minute or two; the Qt and
# MinGW DLLs are found through WINEPATH, Qt's plugins through QT_PLUGIN_PATH (which Wine passes on
# only when it is named WINEQT_PLUGIN_PATH, as it withholds every QT_* variable from Windows programs).
# Usage: wine_run.sh PROGRAM.exe [ARGUMENTS...]
set -euo pipefail
program="$1"
shift
deps="${TAVOLIN_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/tavolin-windows/deps}"
wine="$(command -v wine || true)"
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
[ -x "$wine" ] || { echo "Wine not found; run scripts/install-deps.sh" >&2; exit 1; }
[ -d "$deps/bin" ] || { echo "no Windows dependencies in $deps; run scripts/build-windows.sh deps" >&2; exit 1; }
build="$(cd "$(dirname "$program")/.." && pwd)"
export WINEPREFIX="${PACKER_WINEPREFIX:-$build/wine-prefix}" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
winpath() { printf 'Z:%s' "${1//\//\\}"; }
runtime="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")"
pthread="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")"
export WINEPATH="$(winpath "$deps/bin");$(winpath "$runtime");$(winpath "$pthread")"
export WINEQT_PLUGIN_PATH="$(winpath "$deps/plugins")"

source "$(dirname "$0")/../support/link_fixture.sh"
trap 'rm -rf "$fixture"' EXIT
"$wine" "$program" "$@"
