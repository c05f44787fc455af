#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset) and runs each for a while on a copy of its seeds.
# Usage: scripts/fuzz.sh [seconds-per-target] [target...]   (default: 20 seconds, all targets)
# Exits non-zero when any target finds a crash, a leak, a time-out or runs out of memory.
# Crashing inputs are kept in build/fuzz/artifacts/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds="${1:-20}"
[ $# -gt 0 ] && shift
case "$seconds" in
  '' | *[!0-9]*) echo "seconds must be a whole number, got '$seconds'" >&2; exit 2 ;;
esac

all_targets=(fuzz_manifest_decode fuzz_sanitize_svg fuzz_validate_png fuzz_read_package_zip
             fuzz_read_tool_package_zip fuzz_catalog_form fuzz_multipart)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
for t in "${targets[@]}"; do
  case " ${all_targets[*]} " in
    *" $t "*) ;;
    *) echo "unknown fuzz target: $t (known: ${all_targets[*]})" >&2; exit 2 ;;
  esac
done

# The external corpora serve as extra, read-only seeds where they are present.
corpora=""
for up in .. ../.. ../../.. ../../../..; do
  if [ -d "$root/$up/shared/corpora/json-test-suite" ]; then corpora=$(cd "$root/$up/shared/corpora" && pwd); break; fi
done

bash scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]}"

bin="$root/build/fuzz/bin"
artifacts="$root/build/fuzz/artifacts"
work=$(mktemp -d "${TMPDIR:-/tmp}/packer-fuzz-XXXXXX")
trap 'rm -rf "$work"' EXIT

# UBSan only reports by default; a report must end the run so that libFuzzer keeps the input.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export QT_QPA_PLATFORM=offscreen

failed=()
summary=()
for t in "${targets[@]}"; do
  extra=()
  timeout=10
  case "$t" in
    fuzz_manifest_decode)
      max_len=600000; dict=json.dict
      [ -n "$corpora" ] && [ -d "$corpora/json-test-suite/test_parsing" ] &&
        extra+=("$corpora/json-test-suite/test_parsing") ;;
    fuzz_sanitize_svg)
      max_len=60000; dict=svg.dict ;;
    fuzz_validate_png)
      max_len=60000; dict=png.dict
      [ -n "$corpora" ] && [ -d "$corpora/png-suite/png" ] && extra+=("$corpora/png-suite/png") ;;
    fuzz_read_package_zip | fuzz_read_tool_package_zip)
      max_len=600000; dict=zip.dict ;;
    fuzz_catalog_form)
      max_len=100000; dict=html.dict ;;
    fuzz_multipart)
      max_len=100000; dict=multipart.dict ;;
  esac

  corpus="$work/$t"
  mkdir -p "$corpus" "$artifacts/$t"
  cp -R "fuzz/seeds/$t/." "$corpus/"
  log="$work/$t.log"
  echo "== $t: ${seconds}s"
  status=0
  "$bin/$t" "$corpus" "${extra[@]}" \
    -max_total_time="$seconds" -max_len="$max_len" -timeout="$timeout" -rss_limit_mb=4096 \
    -dict="fuzz/dicts/$dict" -print_final_stats=1 -artifact_prefix="$artifacts/$t/" \
    >"$log" 2>&1 || status=$?

  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  units=$(find "$corpus" -type f | wc -l)
  line="$t: execs=${execs:-?} exec/s=${rate:-?} cov=${cov:-?} ft=${ft:-?} corpus=$units"
  if [ "$status" -ne 0 ] || grep -q -E '^(==[0-9]+==ERROR|SUMMARY: |.*runtime error: )' "$log"; then
    line="$line FAILED (exit $status)"
    failed+=("$t")
    echo "---- $t output (last 60 lines)"
    tail -n 60 "$log"
    echo "---- inputs kept in $artifacts/$t/:"
    ls -1 "$artifacts/$t/" || true
  fi
  echo "$line"
  summary+=("$line")
done

echo "== fuzzing summary (${seconds}s per target)"
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found problems in: ${failed[*]}" >&2
  exit 1
fi
