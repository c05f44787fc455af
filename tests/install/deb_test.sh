#!/usr/bin/env bash
# Builds the Debian package from the build tree, checks it with lintian, unpacks it into a
# temporary root and runs the unpacked programs there.
# Usage: deb_test.sh <build folder> <source folder>
set -euo pipefail
build=$1
source=$2
for tool in cpack lintian dpkg-deb dpkg-shlibdeps desktop-file-validate; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (run scripts/install-deps.sh)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/*.deb)
echo "package: $(basename "$deb")"

# Computed dependencies: the Qt libraries the programs link appear without being listed by hand.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libqt6core6 libqt6widgets6 libc6; do
  grep -q "$lib" <<<"$depends" || { echo "Depends lacks $lib" >&2; exit 1; }
done
for field in Maintainer Section Priority Homepage Description; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || { echo "empty field $field" >&2; exit 1; }
done

# No lintian errors; the tags it still shows are explained in the README.
lintian --fail-on error --tag-display-limit 0 "$deb" || { echo "lintian found errors" >&2; exit 1; }

root="$work/root"
dpkg-deb -x "$deb" "$root"
for file in usr/bin/tavolin-pack usr/bin/tavolin-packer \
            usr/share/tavolin-packer/assets/widget-package.svg \
            usr/share/tavolin-packer/assets/tool-package.svg \
            usr/share/applications/tavolin-packer.desktop \
            usr/share/icons/hicolor/scalable/apps/tavolin-packer.svg \
            usr/share/man/man1/tavolin-pack.1.gz usr/share/man/man1/tavolin-packer.1.gz \
            usr/share/doc/tavolin-packer/copyright; do
  [ -e "$root/$file" ] || { echo "missing in the package: $file" >&2; exit 1; }
done
desktop-file-validate "$root/usr/share/applications/tavolin-packer.desktop"

"$root/usr/bin/tavolin-pack" widget "$source/examples/widget-package" "$work" --check
"$root/usr/bin/tavolin-pack" tool "$source/examples/tool-package" "$work" --check
result=$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/tavolin-packer" --self-test)
[ "$result" = "Selbsttest bestanden." ] || { echo "self-test of the unpacked program: $result" >&2; exit 1; }
echo "deb test passed"
