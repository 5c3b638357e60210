#!/usr/bin/env bash
# Every C handle is let go of by its owner (`Owned` in src/base/owned.hpp, one alias per handle
# type), never by a call written by hand that one path may miss or make twice. Only src/base/ and
# the lazy-library stubs, which stand for those functions, call them.
# Usage: check_handle_owners.sh SOURCE_DIR
set -euo pipefail
cd "$1"
releases='\b[A-Za-z0-9_]+_(unref|free|freev|free_full|free_all|cleanup)[[:space:]]*\('
# A pattern that finds nothing would let anything through.
for call in 'g_variant_unref(v);' 'g_free (s);' 'g_list_free_full(l, g_object_unref);' 'curl_easy_cleanup(h);'; do
  grep -qE "$releases" <<<"$call" || { echo "handle owners check: the pattern misses $call" >&2; exit 1; }
done
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- src tests bench tools)
else
  mapfile -t files < <(find src tests bench tools -type f)
fi
mapfile -t files < <(printf '%s\n' "${files[@]}" | grep -E '\.(c|cc|cpp|h|hpp)$' |
  grep -vE '^src/base/|^src/platform/linux/[a-z_]+_library\.cpp$')
found=$(grep -nHE "$releases" "${files[@]}" | grep -vE '^[^:]+:[0-9]+:[[:space:]]*//' || true)
if [[ -n $found ]]; then
  echo "handle owners check: released by hand instead of by an owner from base/owned.hpp:" >&2
  echo "$found" >&2
  exit 1
fi
echo "every C handle outside base/ and the library stubs is let go of by its owner (${#files[@]} files)"
