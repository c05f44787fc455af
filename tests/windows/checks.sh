#!/usr/bin/env bash
# One check of the Windows program under Wine, run by scripts/build-windows.sh through ctest.
# Usage: checks.sh CHECK FOLDER TOOLS LINUX_BIN
#   CHECK      pack | self-test | register | msi | screenshot
#   FOLDER     the unpacked Windows program (bin/, share/)
#   TOOLS      the cross-built check programs (tavolin-register-check.exe, packer_window_screenshot.exe)
#              and the installer (*.msi)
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
# Wine withholds every QT_* variable from a Windows program; it passes WINEQT_* on under that name.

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
    out="$(WINEQT_QPA_PLATFORM=offscreen win "$folder/bin/tavolin-packer.exe" --self-test)"
    echo "$out"
    grep -qx "Selbsttest bestanden." <<<"$out" || fail "self-test"
    ;;
  register)
    # The check runs beside the program's DLLs, as the program would.
    cp -R "$folder" "$work/app"
    cp "$tools/tavolin-register-check.exe" "$work/app/bin/"
    WINEQT_QPA_PLATFORM=offscreen win "$work/app/bin/tavolin-register-check.exe"
    ;;
  msi)
    # Installed for the current user without administrator rights, started from the Start menu,
    # upgraded from an older version, removed without a trace.
    "$wine" cmd /c exit >/dev/null 2>&1 || true  # makes the prefix
    msi="$(ls "$tools"/*.msi)"
    user="$WINEPREFIX/drive_c/users/$(id -un)"
    installed="$user/AppData/Local/Programs/Tavolin Packer"
    link="$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Tavolin Packer.lnk"
    winpath() { printf 'Z:%s' "${1//\//\\}"; }
    # The products that "Apps & Features" lists under this name, with their versions.
    listed() {
      local key
      for key in 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' \
                 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'; do
        "$wine" reg query "$key" /s 2>/dev/null | tr -d '\r'
      done | awk '/^HKEY/ {k=$0} /DisplayName.*Tavolin Packer/ {n[k]=1} /DisplayVersion/ {v[k]=$NF}
                  END {for (k in n) print v[k]}' | sort
    }
    older="$work/older.msi"
    python3 "$root/packaging/windows/make_wxs.py" "$folder" 0.0.1 "$work/older.wxs"
    (cd "$work" && wixl -a x64 -o "$older" older.wxs)
    "$wine" msiexec /i "$(winpath "$older")" /qn || fail "installing the older version"
    [ "$(listed)" = "0.0.1" ] || fail "older version not listed: $(listed)"
    "$wine" msiexec /i "$(winpath "$msi")" /qn || fail "installing over the older version"
    version="$(sed -n 's/^project(tavolin_packer VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
    [ "$(listed)" = "$version" ] || fail "after the upgrade: $(listed)"
    diff <(cd "$folder" && find . -type f | sort) <(cd "$installed" && find . -type f | sort) ||
      fail "installed files differ from the folder"
    [ -f "$link" ] || fail "no Start menu entry"
    WINEQT_QPA_PLATFORM=offscreen "$wine" start "C:\\users\\$(id -un)\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Tavolin Packer.lnk"
    started=no
    for _ in $(seq 1 120); do
      if pgrep -f 'tavolin-packer\.exe' >/dev/null; then started=yes; break; fi
      sleep 0.5
    done
    [ "$started" = yes ] || fail "the Start menu entry started nothing"
    "$wineserver" -k >/dev/null 2>&1 || true
    "$wineserver" -w || true
    "$wine" msiexec /x "$(winpath "$msi")" /qn || fail "removing"
    [ -z "$(listed)" ] || fail "still listed after removal: $(listed)"
    [ ! -e "$installed" ] || fail "left behind: $(cd "$installed" && find . | head)"
    [ ! -e "$link" ] || fail "the Start menu entry stayed"
    ;;
  screenshot)
    # The main window on the Windows platform plugin, with the example in a user's folder.
    cp -R "$folder" "$work/app"
    cp "$tools/packer_window_screenshot.exe" "$work/app/bin/"
    "$wine" cmd /c exit >/dev/null 2>&1 || true  # makes the prefix
    home="$WINEPREFIX/drive_c/users/anna/Pakete"
    mkdir -p "$home/export"
    cp -R "$root/examples/widget-package" "$home/raum-widgets"
    WINEQT_QPA_PLATFORM=windows xvfb-run -a -s "-screen 0 1280x1024x24" "$wine" \
      "$work/app/bin/packer_window_screenshot.exe" 'C:\users\anna\Pakete\raum-widgets' \
      'C:\users\anna\Pakete\export' 'C:\users\anna\Pakete\screenshot.png'
    [ -s "$home/screenshot.png" ] || fail "no screenshot"
    cp "$home/screenshot.png" "$root/docs/screenshot-windows.png"
    echo "$root/docs/screenshot-windows.png"
    ;;
  *) fail "unknown check $check" ;;
esac
echo "OK: $check"
