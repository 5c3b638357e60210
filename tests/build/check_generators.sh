#!/usr/bin/env bash
# Configures the source with CMake's default generator (Unix Makefiles) and builds what the
# build generates itself (the page bundle, the asset table and the application context): only
# Ninja makes the output folders of custom commands, so this is where other generators fail.
# Usage: check_generators.sh SOURCE_DIR
set -euo pipefail
source=$1
build=$(mktemp -d /tmp/nv-make-build-XXXXXX)
trap 'rm -rf "$build"' EXIT
cmake -S "$source" -B "$build" -G "Unix Makefiles" -DNV_BUILD_TESTS=OFF -DNV_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target nv_generated -j "$(nproc)" >"$build/log" 2>&1 || { cat "$build/log" >&2; exit 1; }
for f in generated/app_context.cpp generated/assets.S generated/assets_table.cpp ui-dist/index.html; do
  [[ -s $build/$f ]] || { echo "generators check: $f was not written" >&2; exit 1; }
done
echo "the Makefile build generates its sources"
