#!/usr/bin/env bash
# Without the page's packages (no scripts/setup yet), building says what to run instead of
# failing inside esbuild. Usage: check_page_packages.sh SOURCE_DIR
set -euo pipefail
source=$1
ui=$(mktemp -d /tmp/nv-no-packages-XXXXXX)
trap 'rm -rf "$ui"' EXIT
if out=$(cmake -DNV_UI_DIR="$ui" -P "$source/cmake/page_packages.cmake" 2>&1); then
  echo "page packages check: a ui folder without node_modules was accepted" >&2
  exit 1
fi
grep -q "Run scripts/setup" <<<"$out" || { echo "page packages check: the message does not say what to run:" >&2; echo "$out" >&2; exit 1; }
mkdir -p "$ui/node_modules/esbuild" && echo '{}' >"$ui/node_modules/esbuild/package.json"
cmake -DNV_UI_DIR="$ui" -P "$source/cmake/page_packages.cmake"
echo "without the page's packages, building names scripts/setup"
