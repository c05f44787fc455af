#!/usr/bin/env bash
# Builds the Debian package from the build tree, checks it with lintian, unpacks it into a
# temporary root and runs the unpacked programs there; then lets the desktop's own tools find the
# package's file types and start its viewer entry.
# Usage: deb_test.sh <build folder> <source folder>
set -euo pipefail
build=$1
source=$2
for tool in cpack lintian dpkg-deb dpkg-shlibdeps desktop-file-validate appstreamcli \
            update-mime-database update-desktop-database xdg-mime gio man; do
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
# Qt's platform plugins are only recommended by Qt itself, yet no window opens without them.
for lib in libqt6core6 libqt6widgets6 libc6 qt6-qpa-plugins; do
  grep -q "$lib" <<<"$depends" || { echo "Depends lacks $lib" >&2; exit 1; }
done
field() { dpkg-deb -f "$deb" "$1" | tr -d ' ' | tr ',' '\n' | sort | tr '\n' ' '; }
[ "$(field Recommends)" = "desktop-file-utils qt6-translations-l10n shared-mime-info " ] ||
  { echo "Recommends: $(dpkg-deb -f "$deb" Recommends)" >&2; exit 1; }
[ "$(field Suggests)" = "gh " ] || { echo "Suggests: $(dpkg-deb -f "$deb" Suggests)" >&2; exit 1; }
# The caches are rebuilt by the triggers of the tools' own packages, not by scripts of ours.
scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E '(pre|post)(inst|rm)$' || true)
[ -z "$scripts" ] || { echo "maintainer scripts: $scripts" >&2; exit 1; }
for field in Maintainer Section Priority Homepage Description; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || { echo "empty field $field" >&2; exit 1; }
done

# Neither errors nor warnings.
lintian --fail-on error,warning --tag-display-limit 0 "$deb" || { echo "lintian found errors or warnings" >&2; exit 1; }

root="$work/root"
dpkg-deb -x "$deb" "$root"
for file in usr/bin/tavolin-pack usr/bin/tavolin-packer \
            usr/share/tavolin-packer/assets/widget-package.svg \
            usr/share/tavolin-packer/assets/tool-package.svg \
            usr/share/applications/tavolin-packer.desktop \
            usr/share/icons/hicolor/scalable/apps/tavolin-packer.svg \
            usr/share/man/man1/tavolin-pack.1.gz usr/share/man/man1/tavolin-packer.1.gz \
            usr/share/doc/tavolin-packer/copyright \
            usr/share/mime/packages/korvo-packer.xml \
            usr/share/applications/korvo-packer-inspect-widget.desktop \
            usr/share/applications/korvo-packer-inspect-tool.desktop \
            usr/share/icons/hicolor/scalable/mimetypes/application-x-korvo-widget-package.svg \
            usr/share/icons/hicolor/scalable/mimetypes/application-x-korvo-tool-package.svg \
            usr/share/metainfo/example.korvo.tavolin_packer.metainfo.xml; do
  [ -e "$root/$file" ] || { echo "missing in the package: $file" >&2; exit 1; }
done
for entry in "$root"/usr/share/applications/*.desktop; do
  out=$(desktop-file-validate "$entry" 2>&1) && [ -z "$out" ] || { echo "$entry: $out" >&2; exit 1; }
done
appstreamcli validate --no-net "$root/usr/share/metainfo/example.korvo.tavolin_packer.metainfo.xml"
man -l "$root/usr/share/man/man1/tavolin-packer.1.gz" 2>/dev/null | grep -q -- '--self-test' ||
  { echo "the manual page does not document --self-test" >&2; exit 1; }

"$root/usr/bin/tavolin-pack" widget "$source/examples/widget-package" "$work" --check
"$root/usr/bin/tavolin-pack" tool "$source/examples/tool-package" "$work" --check
result=$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/tavolin-packer" --self-test)
[ "$result" = "Selbsttest bestanden." ] || { echo "self-test of the unpacked program: $result" >&2; exit 1; }
# The road of a double-click with only the package installed: the desktop's tools on the package's
# share folder, with no user data of their own, and a recording program in place of the packer.
share="$root/usr/share"
update-mime-database "$share/mime"
update-desktop-database "$share/applications"
home="$work/home"
mkdir -p "$home/data" "$home/config" "$work/bin"
cat >"$work/bin/tavolin-packer" <<'SCRIPT'
#!/bin/sh
printf '%s\n' "$@" >"$RECORD.part" && mv "$RECORD.part" "$RECORD"
SCRIPT
chmod +x "$work/bin/tavolin-packer"
desk() {
  env XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_DATA_DIRS="$share" \
      XDG_CONFIG_DIRS="$home/config" XDG_CURRENT_DESKTOP=X-Generic LC_ALL=C.UTF-8 \
      PATH="$work/bin:$PATH" RECORD="$work/record" "$@"
}
for pair in widget:wg tool:tp; do
  kind=${pair%%:*} ext=${pair#*:}
  file="$work/Paket $kind.$ext"
  printf 'PK\003\004' >"$file"
  mime="application/x-korvo-$kind-package"
  for desktop in X-Generic GNOME; do
    got=$(desk env XDG_CURRENT_DESKTOP=$desktop xdg-mime query filetype "$file")
    [ "$got" = "$mime" ] || { echo "xdg-mime ($desktop) calls $file $got" >&2; exit 1; }
  done
  got=$(desk xdg-mime query default "$mime")
  [ "$got" = "korvo-packer-inspect-$kind.desktop" ] || { echo "default for $mime: $got" >&2; exit 1; }
  rm -f "$work/record"
  desk gio launch "$share/applications/korvo-packer-inspect-$kind.desktop" "$file"
  for _ in $(seq 200); do [ -e "$work/record" ] && break; sleep 0.05; done
  [ "$(cat "$work/record" 2>/dev/null)" = "$(printf -- '--inspect\n%s' "$file")" ] ||
    { echo "the viewer entry started: $(cat "$work/record" 2>/dev/null)" >&2; exit 1; }
done
echo "deb test passed"
