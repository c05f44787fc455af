#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests and the benchmarks need.
# Idempotent: only missing packages are fetched, and the package lists are updated once.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-base-private-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins qt6-translations-l10n libgl-dev
  zlib1g-dev libdeflate-dev libbz2-dev liblzma-dev nlohmann-json3-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev clang-format-14
  unzip zip libarchive-tools p7zip-full python3 openssl
  xvfb xauth shared-mime-info desktop-file-utils libglib2.0-bin xdg-utils libfile-mimeinfo-perl appstream
  gh iproute2 util-linux
  dpkg-dev lintian file fakeroot
  g++-mingw-w64-x86-64-posix wine64 qt6-base-dev-tools qt6-l10n-tools wixl msitools
  libxml2-dev python3-jsonschema
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
