#!/usr/bin/env bash
# Installs what is missing, builds both programs, checks both example packages and exports them
# into a new folder, then says how to start the window.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target tavolin-pack tavolin-packer >/dev/null

pack=build/default/bin/tavolin-pack
out=$(mktemp -d "${TMPDIR:-/tmp}/tavolin-export-XXXXXX")

"$pack" widget examples/widget-package "$out" --check
"$pack" tool examples/tool-package "$out" --check
echo "Exportiert nach $out:"
"$pack" widget examples/widget-package "$out"
"$pack" tool examples/tool-package "$out"
echo
echo "Das Fenster starten: build/default/bin/tavolin-packer"
