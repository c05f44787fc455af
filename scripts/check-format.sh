#!/usr/bin/env bash
# Holds every C++ file of the repository to .clang-format; prints the files that differ.
# Usage: scripts/check-format.sh [--fix]   (--fix formats them in place)
set -euo pipefail
cd "$(dirname "$0")/.."
format=clang-format-14
command -v "$format" >/dev/null || { echo "$format not found; run scripts/install-deps.sh" >&2; exit 1; }
# The layer check's fixtures are data, not code.
mapfile -t files < <(git ls-files '*.cpp' '*.h' | grep -v '^tests/layers/')
if [ "${1:-}" = "--fix" ]; then
  "$format" -i "${files[@]}"
  exit 0
fi
"$format" --dry-run -Werror "${files[@]}"
