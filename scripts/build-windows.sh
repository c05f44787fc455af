#!/usr/bin/env bash
# Builds and tests the Windows program on Debian 12: MinGW-w64 cross build, run under Wine.
#
# Usage: scripts/build-windows.sh [deps|program|test|all]   (default: all)
#   deps     Qt 6 (Core, Gui, Widgets, Network with Schannel, Svg), zlib, libbz2, liblzma, JSON and
#            libdeflate for x86_64-w64-mingw32, built from the Debian release's own source packages.
#   program  tavolin-packer.exe and tavolin-pack.exe, the folder a Windows user unpacks, the zip.
#   test     all of the above, then the Windows program's checks under Wine (ctest label "windows").
#
# The dependency prefix is reused when it is complete, so only the first run pays for it.
# TAVOLIN_WINDOWS_DEPS chooses it; TAVOLIN_WINDOWS_BUILD the program's build folder.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
what="${1:-all}"
prefix="${TAVOLIN_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/tavolin-windows/deps}"
build="${TAVOLIN_WINDOWS_BUILD:-$root/build/windows}"
jobs="${JOBS:-2}"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
triple=x86_64-w64-mingw32

echo "Windows dependency prefix: $prefix"

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# Everything the cross build needs is in the project's setup script (MinGW-w64, Wine, Debian's
# Qt host tools, dpkg-dev for apt-get source, Xvfb); the source entry is this script's own.
setup() {
  bash "$root/scripts/install-deps.sh"
  local list=/etc/apt/sources.list.d/tavolin-bookworm-src.sources
  if ! apt-get source --print-uris qt6-base >/dev/null 2>&1; then
    as_root tee "$list" >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
    as_root apt-get update -qq
  fi
}

# Unpacks Debian's source package $1 below $prefix/src and prints its folder.
fetch_source() {
  local package="$1" sources="$prefix/src"
  mkdir -p "$sources"
  local dir
  dir="$(find "$sources" -maxdepth 1 -type d -name "$package-*" | sort | tail -n1)"
  if [ -z "$dir" ]; then
    (cd "$sources" && apt-get source -qq "$package" >&2)
    dir="$(find "$sources" -maxdepth 1 -type d -name "$package-*" | sort | tail -n1)"
  fi
  [ -n "$dir" ] || { echo "apt-get source $package gave no folder" >&2; return 1; }
  echo "$dir"
}

cross_cmake() {
  cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" "$@"
}

stage_done() { [ -f "$prefix/.done-$1" ]; }
mark_done() { touch "$prefix/.done-$1"; }

build_qtbase() {
  stage_done qtbase && return
  local src
  src="$(fetch_source qt6-base)"
  # Features are decided up front: opengl and dynamicgl are Gui-wide, so changing them later
  # rebuilds Gui and Widgets. tabletevent needs a header that Debian's source leaves out.
  cross_cmake -S "$src" -B "$prefix/build/qtbase" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DQT_BUILD_BENCHMARKS=OFF -DQT_BUILD_MANUAL_TESTS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_testlib=OFF -DFEATURE_xml=OFF \
    -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF -DFEATURE_vulkan=OFF \
    -DFEATURE_tabletevent=OFF \
    -DFEATURE_schannel=ON -DFEATURE_openssl=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
    -DFEATURE_system_jpeg=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF \
    -DFEATURE_zstd=OFF
  cmake --build "$prefix/build/qtbase" -j "$jobs"
  cmake --install "$prefix/build/qtbase"
  mark_done qtbase
}

build_qtsvg() {
  stage_done qtsvg && return
  local src
  src="$(fetch_source qt6-svg)"
  cross_cmake -S "$src" -B "$prefix/build/qtsvg" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
  cmake --build "$prefix/build/qtsvg" -j "$jobs"
  cmake --install "$prefix/build/qtsvg"
  mark_done qtsvg
}

build_lzma() {
  stage_done lzma && return
  local src
  src="$(fetch_source xz-utils)"
  cross_cmake -S "$src" -B "$prefix/build/xz" -DBUILD_SHARED_LIBS=ON
  cmake --build "$prefix/build/xz" -j "$jobs" --target liblzma
  # Only the library: the xz programs are neither built nor installed.
  cmake --install "$prefix/build/xz" --component liblzma_Runtime
  cmake --install "$prefix/build/xz" --component liblzma_Development
  mark_done lzma
}

# zlib (whose Debian source lacks the Windows resource file its CMake build wants), bzip2 and
# libdeflate ship no usable CMake build: a small static library of their C files is all we need.
build_c_library() {
  local name="$1" src="$2" header_dir="$3"; shift 3
  local out="$prefix/build/$name"
  mkdir -p "$out" "$prefix/lib" "$prefix/include"
  local objects=()
  for file in "$@"; do
    local object="$out/$(basename "${file%.c}").o"
    $triple-gcc-posix -O2 -std=gnu99 -c "$src/$file" -o "$object" -I"$src/$header_dir"
    objects+=("$object")
  done
  rm -f "$prefix/lib/lib$name.a"
  $triple-ar rcs "$prefix/lib/lib$name.a" "${objects[@]}"
}

build_zlib() {
  stage_done zlib && return
  local src
  src="$(fetch_source zlib)"
  build_c_library z "$src" . adler32.c compress.c crc32.c deflate.c gzclose.c gzlib.c gzread.c \
    gzwrite.c infback.c inffast.c inflate.c inftrees.c trees.c uncompr.c zutil.c
  cp "$src/zlib.h" "$src/zconf.h" "$prefix/include/"
  mark_done zlib
}

build_bzip2() {
  stage_done bzip2 && return
  local src
  src="$(fetch_source bzip2)"
  build_c_library bz2 "$src" . blocksort.c huffman.c crctable.c randtable.c compress.c decompress.c bzlib.c
  # Without BZ_EXPORT the Windows header declares pointers for loading a DLL at run time; the
  # static library wants plain declarations.
  { echo '#ifndef BZ_EXPORT'; echo '#define BZ_EXPORT'; echo '#endif'; cat "$src/bzlib.h"; } > "$prefix/include/bzlib.h"
  mark_done bzip2
}

# CRC-32 for the ZIP code. Only the x86 processor probe is needed for this target.
build_libdeflate() {
  stage_done libdeflate && return
  local src files=(lib/x86/cpu_features.c)
  src="$(fetch_source libdeflate)"
  for f in "$src"/lib/*.c; do files+=("lib/$(basename "$f")"); done
  build_c_library deflate "$src" . "${files[@]}"
  cp "$src/libdeflate.h" "$prefix/include/"
  mkdir -p "$prefix/lib/pkgconfig"
  cat > "$prefix/lib/pkgconfig/libdeflate.pc" <<PC
prefix=$prefix
Name: libdeflate
Description: DEFLATE and CRC-32
Version: 1.14
Libs: -L\${prefix}/lib -ldeflate
Cflags: -I\${prefix}/include
PC
  mark_done libdeflate
}

# Header-only, installed with its CMake package so that find_package() finds it in the prefix.
build_json() {
  stage_done json && return
  local src
  src="$(fetch_source nlohmann-json3)"
  cross_cmake -S "$src" -B "$prefix/build/json" -DJSON_BuildTests=OFF -DJSON_Install=ON
  cmake --install "$prefix/build/json"
  mark_done json
}

# The desktop program needs Qt Svg besides what the command-line packer needs; when the
# mirror lacks their sources, the command-line packer is still built and checked, and the run fails.
missing=()
deps() {
  mkdir -p "$prefix"
  local start=$SECONDS pair
  # Every missing source first, so that a gap shows before the long Qt build.
  for pair in qtbase:qt6-base zlib:zlib bzip2:bzip2 lzma:xz-utils json:nlohmann-json3 libdeflate:libdeflate; do
    stage_done "${pair%%:*}" || fetch_source "${pair#*:}" >/dev/null
  done
  for pair in qtsvg:qt6-svg; do
    stage_done "${pair%%:*}" || fetch_source "${pair#*:}" >/dev/null || missing+=("${pair#*:}")
  done
  build_qtbase
  build_zlib
  build_bzip2
  build_lzma
  build_json
  build_libdeflate
  if [ ${#missing[@]} -eq 0 ]; then
    build_qtsvg
  fi
  echo "Windows dependencies ready in $prefix ($((SECONDS - start)) s)"
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Sources not available: ${missing[*]}; only the command-line packer can be built." >&2
  fi
}

desktop() { [ ${#missing[@]} -eq 0 ]; }

version="$(sed -n 's/^project(tavolin_packer VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
name="tavolin-packer-$version-windows-x64"
folder="$build/$name"

# The programs, the DLLs they load, Qt's plugins and German texts, the assets: the folder a Windows
# user unpacks. The programs sit in bin/ and the assets in share/, as in the Linux installation.
program() {
  local on=ON
  desktop || on=OFF
  PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" cross_cmake -S "$root" -B "$build" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DPACKER_TESTS=OFF -DPACKER_BENCHMARKS=OFF -DPACKER_DESKTOP=$on -DPACKER_WINDOWS_CHECKS=$on

  rm -rf "$folder"
  mkdir -p "$folder/bin/translations" "$folder/share/tavolin-packer/assets"
  for dll in libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll; do
    cp "$($triple-g++-posix -print-file-name="$dll")" "$folder/bin/"
  done
  # qt_de.qm loads the catalogues of the modules it names, so all of them come along.
  cp /usr/share/qt6/translations/qt_de.qm /usr/share/qt6/translations/qt[a-z]*_de.qm "$folder/bin/translations/"
  # Qt looks for its plugins and texts beside the program, not in the build's prefix.
  printf '[Paths]\nPrefix = .\nPlugins = .\nTranslations = translations\n' > "$folder/bin/qt.conf"
  if ! desktop; then
    cmake --build "$build" -j "$jobs" --target tavolin-pack
    cp "$build/bin/tavolin-pack.exe" "$prefix/bin/Qt6Core.dll" "$prefix/bin/liblzma.dll" "$folder/bin/"
    echo "Only the command-line packer was built (missing sources: ${missing[*]}); no zip." >&2
    return
  fi
  cmake --build "$build" -j "$jobs" \
    --target tavolin-packer tavolin-pack tavolin-register-check packer_window_screenshot
  cp "$build/bin/tavolin-packer.exe" "$build/bin/tavolin-pack.exe" "$folder/bin/"
  for dll in Qt6Core Qt6Gui Qt6Widgets Qt6Network Qt6Svg liblzma; do cp "$prefix/bin/$dll.dll" "$folder/bin/"; done
  local plugin
  for plugin in platforms/qwindows platforms/qoffscreen tls/qschannelbackend tls/qcertonlybackend \
      styles/qwindowsvistastyle imageformats/qsvg iconengines/qsvgicon; do
    mkdir -p "$folder/bin/$(dirname "$plugin")"
    cp "$prefix/plugins/$plugin.dll" "$folder/bin/$plugin.dll"
  done
  cp "$root"/assets/*.svg "$folder/share/tavolin-packer/assets/"
  (cd "$build" && rm -f "$name.zip" && zip -qrX "$name.zip" "$name")
  echo "Windows program: $build/$name.zip"
}

# The checks under Wine, as CTest tests with the label "windows".
windows_tests() {
  cmake --preset default >/dev/null
  cmake --build --preset default --target tavolin-pack
  local tests="$build/windows-tests" checks="$root/tests/windows/checks.sh"
  mkdir -p "$tests"
  local checks_run=(pack)
  if desktop; then
    cp "$build/bin/tavolin-register-check.exe" "$build/bin/packer_window_screenshot.exe" "$tests/"
    checks_run+=(self-test register screenshot)
  fi
  {
    for check in "${checks_run[@]}"; do
      echo "add_test(windows_$check bash \"$checks\" $check \"$folder\" \"$tests\" \"$root/build/default/bin\")"
      echo "set_tests_properties(windows_$check PROPERTIES LABELS windows TIMEOUT 900)"
    done
  } > "$tests/CTestTestfile.cmake"
  ctest --test-dir "$tests" -L windows --output-on-failure
}

case "$what" in
  deps) setup; deps ;;
  program) setup; deps; program ;;
  test | all) setup; deps; program; windows_tests ;;
  # One dependency on its own, e.g. "stage zlib" while Qt still builds.
  stage) mkdir -p "$prefix"; "build_$2" ;;
  *) echo "usage: $0 [deps|program|test|all]" >&2; exit 2 ;;
esac
if ! desktop; then
  echo "Failed: the desktop program was not built or checked; sources missing: ${missing[*]}" >&2
  exit 1
fi
