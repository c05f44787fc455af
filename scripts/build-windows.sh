#!/usr/bin/env bash
# Builds and tests the Windows program on Debian 12: MinGW-w64 cross build, run under Wine.
#
# Usage: scripts/build-windows.sh [deps|program|suite|test|all]   (default: all)
#   deps     for x86_64-w64-mingw32 from Debian's own source packages: Qt 6.8 (Core, Gui, Widgets,
#            Network with Schannel, Svg, Test) with its host tools, from Debian 13; zlib, libbz2,
#            liblzma, JSON, libdeflate, libxml2 and GoogleTest from Debian 12.
#   program  tavolin-packer.exe and tavolin-pack.exe, the folder a Windows user unpacks, its zip,
#            and the installer (.msi).
#   suite    the test suite built for Windows (preset mingw), run under Wine by CTest.
#   test     all of the above, with the Windows program's own checks under Wine (label "windows").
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

# Everything the cross build needs is in the project's setup script (MinGW-w64, Wine, wixl,
# lrelease, dpkg-dev for apt-get source, Xvfb). The source entries are this script's own: Debian
# 12 for the small libraries, Debian 13 for Qt 6.8 and the newer MinGW-w64 headers. Both are
# deb-src only, so no binary of another release is ever installed.
setup() {
  bash "$root/scripts/install-deps.sh"
  local list=/etc/apt/sources.list.d/tavolin-windows-src.sources
  if [ ! -f "$list" ]; then
    as_root tee "$list" >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
    as_root apt-get update -qq
  fi
}

# Unpacks Debian's source package $1 of suite $2 below $prefix/src and prints its folder.
fetch_source() {
  local package="$1" suite="$2" sources="$prefix/src/$2"
  mkdir -p "$sources"
  local dir
  dir="$(find "$sources" -maxdepth 1 -type d -name "$package-*" | sort | tail -n1)"
  if [ -z "$dir" ]; then
    (cd "$sources" && apt-get source -qq "$package/$suite" >&2)
    dir="$(find "$sources" -maxdepth 1 -type d -name "$package-*" | sort | tail -n1)"
  fi
  [ -n "$dir" ] || { echo "apt-get source $package/$suite gave no folder" >&2; return 1; }
  echo "$dir"
}

cross_cmake() {
  cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" "$@"
}

# A stage is done when its marker holds the recipe it was built with; a changed recipe
# rebuilds that stage (and the stages that name it in theirs) and nothing else.
stage_done() { [ -f "$prefix/.done-$1" ] && [ "$(cat "$prefix/.done-$1")" = "$2" ]; }
mark_done() { printf '%s' "$2" > "$prefix/.done-$1"; }
recipe_of() { declare -f "$1" | sha256sum | cut -c1-16; }

qt_version=6.8.2
host="$prefix/host"
zlib="$prefix/zlib"
overlay="$prefix/uia-overlay"

# Qt's host tools (moc, rcc, uic, syncqt, ...) of the same version as the cross build, from the
# same source, built for this machine only.
build_qt_host() {
  local recipe; recipe="$(recipe_of build_qt_host)"
  stage_done qt_host "$recipe" && return
  local src; src="$(fetch_source qt6-base trixie)"
  cmake -G Ninja -S "$src" -B "$prefix/build/qt-host" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$host" -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_xcb=OFF -DFEATURE_xlib=OFF -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF \
    -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_glib=OFF \
    -DFEATURE_icu=OFF -DFEATURE_network=OFF -DFEATURE_concurrent=OFF -DFEATURE_testlib=OFF \
    -DFEATURE_system_pcre2=OFF -DFEATURE_system_zlib=OFF -DFEATURE_zstd=OFF
  nice cmake --build "$prefix/build/qt-host" -j "$jobs"
  cmake --install "$prefix/build/qt-host"
  mark_done qt_host "$recipe"
}

# mingw-w64 10 lacks the UI Automation interfaces that the Windows platform plugin needs for
# screen readers; the four headers of mingw-w64 12 sit in front of it. Its whole header set would
# not do: it breaks gcc 12's libstdc++.
build_uia_overlay() {
  local recipe; recipe="$(recipe_of build_uia_overlay)"
  stage_done uia "$recipe" && return
  local src scratch="$prefix/build/mingw-headers"
  src="$(fetch_source mingw-w64 trixie)"
  rm -rf "$scratch" "$overlay"; mkdir -p "$scratch/build" "$overlay"
  (cd "$scratch/build" && "$src/mingw-w64-headers/configure" -q --host=$triple \
     --prefix="$scratch/install" --with-default-msvcrt=msvcrt && make -s install)
  local header
  for header in uiautomation.h uiautomationclient.h uiautomationcore.h uiautomationcoreapi.h; do
    cp "$scratch/install/include/$header" "$overlay/"
  done
  mark_done uia "$recipe"
}

# The UI Automation overlay comes first on the include path of every Qt build.
qt_cross_flags=(-DQT_HOST_PATH="$host" "-DCMAKE_C_FLAGS=-isystem $overlay" "-DCMAKE_CXX_FLAGS=-isystem $overlay")

# Only what the programs and their tests use: Core, Gui, Widgets, Network (Schannel), Test.
# With gcc 12 for MinGW, stack clash protection and CET crash the compiler, the stack protector
# wants a libssp that is not there, and POSIX semaphores pull in librt.
build_qtbase() {
  local recipe; recipe="$(recipe_of build_qtbase)${qt_cross_flags[*]}"
  stage_done qtbase "$recipe" && return
  local src; src="$(fetch_source qt6-base trixie)"
  cross_cmake -S "$src" -B "$prefix/build/qtbase" "${qt_cross_flags[@]}" \
    -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DQT_BUILD_BENCHMARKS=OFF -DQT_BUILD_MANUAL_TESTS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_testlib=ON -DFEATURE_xml=OFF \
    -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF -DFEATURE_vulkan=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_accessibility=ON \
    -DFEATURE_schannel=ON -DFEATURE_openssl=OFF \
    -DFEATURE_stack_clash_protection=OFF -DFEATURE_intelcet=OFF -DFEATURE_stack_protector=OFF \
    -DFEATURE_posix_sem=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
    -DFEATURE_system_jpeg=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF \
    -DFEATURE_zstd=OFF
  nice cmake --build "$prefix/build/qtbase" -j "$jobs"
  cmake --install "$prefix/build/qtbase"
  mark_done qtbase "$recipe"
}

build_qtsvg() {
  local recipe; recipe="$(recipe_of build_qtsvg)$(cat "$prefix/.done-qtbase")"
  stage_done qtsvg "$recipe" && return
  local src; src="$(fetch_source qt6-svg trixie)"
  cross_cmake -S "$src" -B "$prefix/build/qtsvg" "${qt_cross_flags[@]}" \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
  nice cmake --build "$prefix/build/qtsvg" -j "$jobs"
  cmake --install "$prefix/build/qtsvg"
  mark_done qtsvg "$recipe"
}

# Qt's German texts of the same version, compiled with Debian 12's lrelease. qt_de names the
# module catalogues it loads, and it loads only when all of them are there.
build_qt_translations() {
  local recipe; recipe="$(recipe_of build_qt_translations)"
  stage_done qt_translations "$recipe" && return
  local src; src="$(fetch_source qt6-translations trixie)"
  mkdir -p "$prefix/translations"
  local module
  for module in qt qtbase qtmultimedia; do
    /usr/lib/qt6/bin/lrelease -silent "$src/translations/${module}_de.ts" -qm "$prefix/translations/${module}_de.qm"
  done
  mark_done qt_translations "$recipe"
}

build_lzma() {
  local recipe; recipe="$(recipe_of build_lzma)"
  stage_done lzma "$recipe" && return
  local src
  src="$(fetch_source xz-utils bookworm)"
  cross_cmake -S "$src" -B "$prefix/build/xz" -DBUILD_SHARED_LIBS=ON
  cmake --build "$prefix/build/xz" -j "$jobs" --target liblzma
  # Only the library: the xz programs are neither built nor installed.
  cmake --install "$prefix/build/xz" --component liblzma_Runtime
  cmake --install "$prefix/build/xz" --component liblzma_Development
  mark_done lzma "$recipe"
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

# In a prefix of its own: Qt Svg must see Qt's own zlib headers, not these.
build_zlib() {
  local recipe; recipe="$(recipe_of build_zlib)"
  stage_done zlib "$recipe" && return
  local src
  src="$(fetch_source zlib bookworm)"
  rm -f "$prefix/include/zlib.h" "$prefix/include/zconf.h" "$prefix/lib/libz.a"
  build_c_library z "$src" . adler32.c compress.c crc32.c deflate.c gzclose.c gzlib.c gzread.c \
    gzwrite.c infback.c inffast.c inflate.c inftrees.c trees.c uncompr.c zutil.c
  mkdir -p "$zlib/include" "$zlib/lib"
  mv "$prefix/lib/libz.a" "$zlib/lib/"
  cp "$src/zlib.h" "$src/zconf.h" "$zlib/include/"
  mark_done zlib "$recipe"
}

build_bzip2() {
  local recipe; recipe="$(recipe_of build_bzip2)"
  stage_done bzip2 "$recipe" && return
  local src
  src="$(fetch_source bzip2 bookworm)"
  build_c_library bz2 "$src" . blocksort.c huffman.c crctable.c randtable.c compress.c decompress.c bzlib.c
  # Without BZ_EXPORT the Windows header declares pointers for loading a DLL at run time; the
  # static library wants plain declarations.
  { echo '#ifndef BZ_EXPORT'; echo '#define BZ_EXPORT'; echo '#endif'; cat "$src/bzlib.h"; } > "$prefix/include/bzlib.h"
  mark_done bzip2 "$recipe"
}

# CRC-32 for the ZIP code. Only the x86 processor probe is needed for this target.
build_libdeflate() {
  local recipe; recipe="$(recipe_of build_libdeflate)"
  stage_done libdeflate "$recipe" && return
  local src files=(lib/x86/cpu_features.c)
  src="$(fetch_source libdeflate bookworm)"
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
  mark_done libdeflate "$recipe"
}

# Header-only, installed with its CMake package so that find_package() finds it in the prefix.
build_json() {
  local recipe; recipe="$(recipe_of build_json)"
  stage_done json "$recipe" && return
  local src
  src="$(fetch_source nlohmann-json3 bookworm)"
  cross_cmake -S "$src" -B "$prefix/build/json" -DJSON_BuildTests=OFF -DJSON_Install=ON
  cmake --install "$prefix/build/json"
  mark_done json "$recipe"
}

# The XML parser under the SVG checks: the parser alone, with its own UTF-8 and no conversions,
# compression, network, catalogs or modules; threads through MinGW's pthreads. LIBXML_STATIC goes
# to its own files too, so that the programs do not export its functions and get no DllMain of it.
build_libxml2() {
  local recipe; recipe="$(recipe_of build_libxml2)"
  stage_done libxml2 "$recipe" && return
  local src
  src="$(fetch_source libxml2 bookworm)"
  cross_cmake -S "$src" -B "$prefix/build/libxml2" -DBUILD_SHARED_LIBS=OFF -DCMAKE_C_FLAGS=-DLIBXML_STATIC \
    -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_ICU=OFF -DLIBXML2_WITH_ZLIB=OFF -DLIBXML2_WITH_LZMA=OFF \
    -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_HTTP=OFF -DLIBXML2_WITH_FTP=OFF -DLIBXML2_WITH_THREADS=ON \
    -DLIBXML2_WITH_CATALOG=OFF -DLIBXML2_WITH_MODULES=OFF -DLIBXML2_WITH_PROGRAMS=OFF \
    -DLIBXML2_WITH_TESTS=OFF
  cmake --build "$prefix/build/libxml2" -j "$jobs"
  cmake --install "$prefix/build/libxml2" --component development
  mark_done libxml2 "$recipe"
}

# GoogleTest and GoogleMock for the test suite that runs under Wine.
build_googletest() {
  local recipe; recipe="$(recipe_of build_googletest)"
  stage_done googletest "$recipe" && return
  local src
  src="$(fetch_source googletest bookworm)"
  cross_cmake -S "$src" -B "$prefix/build/googletest" -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF
  cmake --build "$prefix/build/googletest" -j "$jobs"
  cmake --install "$prefix/build/googletest"
  mark_done googletest "$recipe"
}

deps() {
  mkdir -p "$prefix"
  local start=$SECONDS pair
  # Every source first, so that a gap shows before the long Qt build.
  for pair in qt6-base:trixie qt6-svg:trixie qt6-translations:trixie mingw-w64:trixie \
      zlib:bookworm bzip2:bookworm xz-utils:bookworm nlohmann-json3:bookworm \
      libdeflate:bookworm libxml2:bookworm googletest:bookworm; do
    fetch_source "${pair%%:*}" "${pair#*:}" >/dev/null
  done
  build_zlib
  build_bzip2
  build_lzma
  build_json
  build_libdeflate
  build_libxml2
  build_googletest
  build_qt_translations
  build_uia_overlay
  build_qt_host
  build_qtbase
  build_qtsvg
  echo "Windows dependencies ready in $prefix ($((SECONDS - start)) s)"
}

version="$(sed -n 's/^project(tavolin_packer VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
name="tavolin-packer-$version-windows-x64"
folder="$build/$name"
# The zip's entries carry this moment; the same sources and SOURCE_DATE_EPOCH give the same zip.
epoch="${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 1700000000)}"

# The programs, the DLLs they load, Qt's plugins and German texts, the assets: the folder a Windows
# user unpacks. The programs sit in bin/ and the assets in share/, as in the Linux installation.
program() {
  PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" cross_cmake -S "$root" -B "$build" -DQT_HOST_PATH="$host" \
    -DCMAKE_PREFIX_PATH="$prefix;$zlib" \
    -DPACKER_TESTS=OFF -DPACKER_BENCHMARKS=OFF -DPACKER_DESKTOP=ON -DPACKER_WINDOWS_CHECKS=ON
  cmake --build "$build" -j "$jobs" \
    --target tavolin-packer tavolin-pack tavolin-register-check packer_window_screenshot

  rm -rf "$folder"
  mkdir -p "$folder/bin/translations" "$folder/share/tavolin-packer/assets"
  cp "$build/bin/tavolin-packer.exe" "$build/bin/tavolin-pack.exe" "$folder/bin/"
  local dll plugin
  for dll in libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll; do
    cp "$($triple-g++-posix -print-file-name="$dll")" "$folder/bin/"
  done
  for dll in Qt6Core Qt6Gui Qt6Widgets Qt6Network Qt6Svg liblzma; do cp "$prefix/bin/$dll.dll" "$folder/bin/"; done
  for plugin in platforms/qwindows platforms/qoffscreen tls/qschannelbackend tls/qcertonlybackend \
      styles/qmodernwindowsstyle imageformats/qsvg imageformats/qico iconengines/qsvgicon; do
    mkdir -p "$folder/bin/$(dirname "$plugin")"
    cp "$prefix/plugins/$plugin.dll" "$folder/bin/$plugin.dll"
  done
  cp "$prefix"/translations/*.qm "$folder/bin/translations/"
  # Qt looks for its plugins and texts beside the program, not in the build's prefix.
  printf '[Paths]\r\nPrefix = .\r\nPlugins = .\r\nTranslations = translations\r\n' > "$folder/bin/qt.conf"
  cp "$root"/assets/*.svg "$folder/share/tavolin-packer/assets/"
  mkdir -p "$folder/share/tavolin-packer/schemas"
  cp "$root"/schemas/*.schema.json "$folder/share/tavolin-packer/schemas/"

  # Byte for byte the same zip from the same sources: fixed times and modes, sorted names, no
  # extra fields.
  find "$folder" -type d -exec chmod 0755 {} + -o -type f -exec chmod 0644 {} +
  find "$folder" -exec touch -h -d "@$epoch" {} +
  (cd "$build" && rm -f "$name.zip" && find "$name" -print | LC_ALL=C sort | TZ=UTC zip -qX -@ "$name.zip")

  python3 "$root/packaging/windows/make_wxs.py" "$folder" "$version" "$build/$name.wxs"
  (cd "$build" && wixl -a x64 -o "$name.msi" "$name.wxs")
  echo "Windows program: $build/$name.zip"
  echo "Windows installer: $build/$name.msi"
}

# The test suite for Windows, built with the mingw preset and run under Wine by CTest.
suite() {
  cmake --preset mingw -DCMAKE_PREFIX_PATH="$prefix;$zlib" -DQT_HOST_PATH="$host" >/dev/null
  cmake --build --preset mingw -j "$jobs"
  TAVOLIN_WINDOWS_DEPS="$prefix" ctest --preset mingw
}

# The checks of the Windows program as a user gets it, under Wine, as CTest tests labelled windows.
windows_tests() {
  cmake --preset default >/dev/null
  cmake --build --preset default --target tavolin-pack
  local tests="$build/windows-tests" checks="$root/tests/windows/checks.sh" check
  mkdir -p "$tests"
  cp "$build/bin/tavolin-register-check.exe" "$build/bin/packer_window_screenshot.exe" "$tests/"
  cp "$build/$name.msi" "$tests/"
  {
    for check in pack self-test register msi screenshot; do
      echo "add_test(windows_$check bash \"$checks\" $check \"$folder\" \"$tests\" \"$root/build/default/bin\")"
      echo "set_tests_properties(windows_$check PROPERTIES LABELS windows TIMEOUT 900)"
    done
  } > "$tests/CTestTestfile.cmake"
  ctest --test-dir "$tests" -L windows --output-on-failure
}

case "$what" in
  deps) setup; deps ;;
  program) setup; deps; program ;;
  suite) setup; deps; suite ;;
  test | all) setup; deps; program; windows_tests; suite ;;
  # One dependency on its own, e.g. "stage zlib" while Qt still builds.
  stage) mkdir -p "$prefix"; "build_$2" ;;
  *) echo "usage: $0 [deps|program|suite|test|all]" >&2; exit 2 ;;
esac
