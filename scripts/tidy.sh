#!/usr/bin/env bash
# clang-tidy with the checks that .clang-tidy names, over the compile database
# of a normal build (build/, or QZ_TIDY_BUILD) made fit for clang: the GB
# execution character set (-fexec-charset=CP936) is gcc's alone and changes
# nothing the checks look at, so it is left out of a copy in build-tidy/.
#   scripts/tidy.sh                  every source of src/, outside/ and tests/
#   scripts/tidy.sh --changed REV    the sources changed since REV (git diff)
#   scripts/tidy.sh FILE...          those files
# Exit status 1 when a check reports anything, 2 when there is no database.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QZ_TIDY_BUILD:-build}
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy: no $build/compile_commands.json; build first (cmake -S . -B $build)" >&2
  exit 2
fi
mkdir -p build-tidy
python3 - "$build/compile_commands.json" build-tidy/compile_commands.json <<'PY'
import json, shlex, sys
entries = json.load(open(sys.argv[1]))
for e in entries:
    args = e.get("arguments") or shlex.split(e["command"])
    args = [a for a in args if not a.startswith(("-fexec-charset=", "-finput-charset="))]
    e.pop("arguments", None)
    e["command"] = shlex.join(args)
json.dump(entries, open(sys.argv[2], "w"), indent=0)
PY

# The sources the database knows, relative to the tree.
known=$(python3 -c '
import json, os, sys
for e in json.load(open("build-tidy/compile_commands.json")):
    print(os.path.relpath(os.path.join(e["directory"], e["file"])))' | sort -u)

files=()
if [ "${1:-}" = "--changed" ]; then
  rev=${2:?tidy: --changed needs a revision}
  while IFS= read -r f; do
    grep -qxF "$f" <<<"$known" && files+=("$f")
  done < <(git diff --name-only --diff-filter=d "$rev" -- '*.cpp')
elif [ $# -gt 0 ]; then
  files=("$@")
else
  while IFS= read -r f; do
    case "$f" in src/*|outside/*|tests/*) files+=("$f") ;; esac
  done <<<"$known"
fi
if [ ${#files[@]} -eq 0 ]; then
  echo "tidy: no source to check"
  exit 0
fi

echo "tidy: ${#files[@]} file(s)"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
printf '%s\n' "${files[@]}" |
  xargs -P "$(nproc)" -n 4 clang-tidy -p build-tidy --quiet 2>/dev/null >"$out" || true
if grep -qE '(warning|error):' "$out"; then
  grep -E '(warning|error):' "$out" | sort -u
  echo "tidy: $(grep -cE '(warning|error):' "$out") finding(s)" >&2
  exit 1
fi
echo "tidy: clean"
