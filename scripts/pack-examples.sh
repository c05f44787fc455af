#!/usr/bin/env bash
# Installs what is missing, builds the command-line packer, checks both example packages and
# exports them into a new folder.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target tavolin-pack >/dev/null

pack=build/default/bin/tavolin-pack
out=$(mktemp -d "${TMPDIR:-/tmp}/tavolin-export-XXXXXX")

"$pack" widget examples/widget-package "$out" --check
"$pack" tool examples/tool-package "$out" --check
echo "Exportiert nach $out:"
"$pack" widget examples/widget-package "$out"
"$pack" tool examples/tool-package "$out"
