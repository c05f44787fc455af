#!/usr/bin/env bash
# One check of the Windows program under Wine, run by scripts/build-windows.sh through ctest.
# Usage: checks.sh CHECK FOLDER TOOLS LINUX_BIN
#   CHECK      pack | self-test | register | screenshot
#   FOLDER     the unpacked Windows program (bin/, share/)
#   TOOLS      the cross-built check programs (tavolin-register-check.exe, packer_window_screenshot.exe)
#   LINUX_BIN  the Linux build's bin folder, whose tavolin-pack gives the expected results
set -euo pipefail
check="$1" folder="$2" tools="$3" linux_bin="$4"
root="$(cd "$(dirname "$0")/../.." && pwd)"

wine="$(command -v wine || true)"
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
[ -x "$wine" ] || { echo "Wine not found; run scripts/install-deps.sh" >&2; exit 1; }
wineserver="$(dirname "$wine")/wineserver"
[ -x "$wineserver" ] || wineserver=wineserver

work="$(mktemp -d)"
cleanup() { "$wineserver" -k >/dev/null 2>&1 || true; rm -rf "$work"; }
trap cleanup EXIT
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# Wine's console writes CR LF; the Linux program LF.
win() { "$wine" "$@" | tr -d '\r'; }
fail() { echo "FAIL: $*" >&2; exit 1; }

case "$check" in
  pack)
    export SOURCE_DATE_EPOCH=1700000000
    cp -R "$root/examples" "$work/examples"
    mkdir "$work/linux" "$work/windows"
    cd "$work"
    pack=("$folder/bin/tavolin-pack.exe")
    for kind in widget tool; do
      source="examples/$kind-package"
      diff <("$linux_bin/tavolin-pack" "$kind" "$source" linux --check) \
           <(win "${pack[@]}" "$kind" "$source" windows --check) || fail "--check $kind"
      "$linux_bin/tavolin-pack" "$kind" "$source" linux >/dev/null
      win "${pack[@]}" "$kind" "$source" windows >/dev/null
    done
    [ "$(ls linux)" = "$(ls windows)" ] || fail "exported names: $(ls linux) / $(ls windows)"
    for file in linux/*; do cmp "$file" "windows/${file#linux/}" || fail "bytes of ${file#linux/}"; done

    before="$(cd windows && sha256sum -- *)"
    status=0
    "$wine" "${pack[@]}" widget examples/widget-package windows >/dev/null 2>"$work/err" || status=$?
    [ "$status" -ne 0 ] || fail "a second export succeeded"
    grep -q "Zieldatei existiert bereits: " "$work/err" || fail "second export: $(cat "$work/err")"
    [ "$before" = "$(cd windows && sha256sum -- *)" ] || fail "the second export changed the file"

    files=$(cd linux && ls)
    for options in "--inspect" "--inspect --json"; do
      # shellcheck disable=SC2086
      diff <(cd linux && "$linux_bin/tavolin-pack" $options $files) \
           <(cd windows && win "${pack[@]}" $options $files) || fail "$options"
    done
    ;;
  self-test)
    out="$(QT_QPA_PLATFORM=offscreen win "$folder/bin/tavolin-packer.exe" --self-test)"
    echo "$out"
    grep -qx "Selbsttest bestanden." <<<"$out" || fail "self-test"
    ;;
  register)
    # The check runs beside the program's DLLs, as the program would.
    cp -R "$folder" "$work/app"
    cp "$tools/tavolin-register-check.exe" "$work/app/bin/"
    QT_QPA_PLATFORM=offscreen win "$work/app/bin/tavolin-register-check.exe"
    ;;
  screenshot)
    # The main window on the Windows platform plugin, with the example in a user's folder.
    cp -R "$folder" "$work/app"
    cp "$tools/packer_window_screenshot.exe" "$work/app/bin/"
    "$wine" cmd /c exit >/dev/null 2>&1 || true  # makes the prefix
    home="$WINEPREFIX/drive_c/users/anna/Pakete"
    mkdir -p "$home/export"
    cp -R "$root/examples/widget-package" "$home/raum-widgets"
    QT_QPA_PLATFORM=windows xvfb-run -a -s "-screen 0 1280x1024x24" "$wine" \
      "$work/app/bin/packer_window_screenshot.exe" 'C:\users\anna\Pakete\raum-widgets' \
      'C:\users\anna\Pakete\export' 'C:\users\anna\Pakete\screenshot.png'
    [ -s "$home/screenshot.png" ] || fail "no screenshot"
    cp "$home/screenshot.png" "$root/docs/screenshot-windows.png"
    echo "$root/docs/screenshot-windows.png"
    ;;
  *) fail "unknown check $check" ;;
esac
echo "OK: $check"
