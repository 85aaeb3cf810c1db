#!/usr/bin/env bash
# The tree's C++ sources in the layout .clang-format gives them.
#   scripts/format.sh           rewrites every drifting file in place
#   scripts/format.sh --check   lists the drifting files; exit status 1 if any
# The files are the tracked sources of src/, outside/, tests/, bench/ and
# fuzz/ (the planted trees of the layer check's own test included).
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files -- 'src/*.cpp' 'src/*.h' 'outside/*.cpp' 'outside/*.h' 'tests/*.cpp' \
  'tests/*.h' 'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h')
if [ "${1:-}" = "--check" ]; then
  drift=()
  for f in "${files[@]}"; do
    clang-format --dry-run "$f" 2>&1 | grep -q . && drift+=("$f")
  done
  if [ ${#drift[@]} -gt 0 ]; then
    printf 'format: drifts from .clang-format: %s\n' "${drift[@]}" >&2
    echo "format: ${#drift[@]} file(s); run scripts/format.sh" >&2
    exit 1
  fi
  echo "format: ${#files[@]} file(s) as .clang-format lays them out"
else
  printf '%s\n' "${files[@]}" | xargs -P "$(nproc)" -n 16 clang-format -i
fi
