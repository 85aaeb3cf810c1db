#!/usr/bin/env bash
# clang-tidy with the checks that .clang-tidy names, over the compile database
# of a normal build (build/, or QZ_TIDY_BUILD) made fit for clang: the GB
# execution character set (-fexec-charset=CP936) is gcc's alone and changes
# nothing the checks look at, and -Werror would turn clang's own warnings
# (not the checks) into findings, so both are left out of a copy in
# build-tidy/.
#   scripts/tidy.sh                  every source of src/, outside/, tests/
#                                    and bench/
#   scripts/tidy.sh --all            the whole tree: those and the fuzz
#                                    targets of fuzz/, which only the fuzz
#                                    build compiles (its database is taken
#                                    from build-fuzz, or QZ_TIDY_FUZZ_BUILD,
#                                    configured there as scripts/fuzz.sh
#                                    does when it has none yet)
#   scripts/tidy.sh --changed REV    the sources changed since REV (git diff)
#   scripts/tidy.sh --ci             what the test command checks: the sources
#                                    changed since the previous commit (HEAD~1);
#                                    without one (a shallow clone, a first
#                                    commit) one source of every folder
#   scripts/tidy.sh FILE...          those files
# A changed header is checked through the source of the same name beside it,
# or else the first source that includes it. QZ_TIDY_JOBS clang-tidy run at
# once (the number of cores by default). Exit status 1 when a check reports
# anything, 2 when there is no database.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QZ_TIDY_BUILD:-build}
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy: no $build/compile_commands.json; build first (cmake -S . -B $build)" >&2
  exit 2
fi
# --all adds the fuzz build's entries for fuzz/ to the normal build's.
fuzzdb=()
if [ "${1:-}" = --all ]; then
  fuzz=${QZ_TIDY_FUZZ_BUILD:-build-fuzz}
  if [ ! -f "$fuzz/compile_commands.json" ]; then
    echo "tidy: configuring $fuzz for the fuzz targets' compile database"
    launcher=()
    if command -v ccache >/dev/null; then
      launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S . -B "$fuzz" -G Ninja -DQZ_FUZZ=ON -DCMAKE_BUILD_TYPE=Debug -DQZ_BENCH=OFF \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" >/dev/null
  fi
  fuzzdb=("$fuzz/compile_commands.json")
fi
mkdir -p build-tidy
python3 - build-tidy/compile_commands.json "$build/compile_commands.json" "${fuzzdb[@]}" <<'PY'
import json, os, shlex, sys
entries = json.load(open(sys.argv[2]))
for extra in sys.argv[3:]:
    entries += [e for e in json.load(open(extra))
                if os.path.relpath(os.path.join(e["directory"], e["file"])).startswith("fuzz/")]
for e in entries:
    args = e.get("arguments") or shlex.split(e["command"])
    args = [a for a in args if not a.startswith(("-fexec-charset=", "-finput-charset=")) and a != "-Werror"]
    e.pop("arguments", None)
    e["command"] = shlex.join(args)
json.dump(entries, open(sys.argv[1], "w"), indent=0)
PY

# The sources the database knows, relative to the tree.
known=$(python3 -c '
import json, os, sys
for e in json.load(open("build-tidy/compile_commands.json")):
    print(os.path.relpath(os.path.join(e["directory"], e["file"])))' | grep -E '^(src|outside|tests|bench|fuzz)/' | sort -u)

# changed REV: the known sources changed since REV, and for each changed
# header one source that reads it: the source of its name beside it, else
# the first source that includes it, directly or through other headers.
changed() {
  git diff --name-only --diff-filter=d "$1" -- 'src/*' 'outside/*' 'tests/*' 'bench/*' |
    KNOWN="$known" python3 -c '
import os, re, subprocess, sys
known = set(os.environ["KNOWN"].split())
tree = subprocess.run(["git", "ls-files", "src", "outside", "tests", "bench"], capture_output=True, text=True,
                      check=True).stdout.split()
tree = [f for f in tree if f.endswith((".h", ".cpp")) and os.path.exists(f)]
includes = {}
for f in tree:
    with open(f, errors="replace") as src:
        includes[f] = set(re.findall(r"^\s*#\s*include\s+\"([^\"]+)\"", src.read(), re.M))
def includers(header):
    # A file includes the header by its path from a source root or by name.
    return sorted(f for f, inc in includes.items()
                  if any(header.endswith("/" + i) or i == os.path.basename(header) for i in inc))
out = set()
for f in sys.stdin.read().split():
    if f.endswith(".cpp"):
        if f in known: out.add(f)
    elif f.endswith(".h"):
        if f[:-2] + ".cpp" in known:
            out.add(f[:-2] + ".cpp")
            continue
        seen, queue = {f}, [f]
        while queue:
            found = [i for i in includers(queue.pop(0)) if i not in seen]
            source = next((i for i in found if i in known), None)
            if source:
                out.add(source)
                break
            seen.update(found)
            queue += found
print("\n".join(sorted(out)))'
}

files=()
case "${1:-}" in
  --changed)
    mapfile -t files < <(changed "${2:?tidy: --changed needs a revision}")
    ;;
  --ci)
    if git rev-parse -q --verify 'HEAD~1^{commit}' >/dev/null 2>&1; then
      echo "tidy: the sources changed since $(git rev-parse --short HEAD~1)"
      mapfile -t files < <(changed HEAD~1)
    else
      echo "tidy: no previous commit here; one source of every folder"
      mapfile -t files < <(awk '{ d = $0; sub(/\/[^\/]*$/, "", d); if (!(d in seen)) { seen[d] = 1; print } }' <<<"$known")
    fi
    ;;
  "" | --all)
    mapfile -t files <<<"$known"
    ;;
  *)
    files=("$@")
    ;;
esac
if [ ${#files[@]} -eq 0 ] || [ -z "${files[0]}" ]; then
  echo "tidy: no source to check"
  exit 0
fi

echo "tidy: ${#files[@]} file(s)"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# clang-tidy says on stderr how many warnings it left out; its findings, and
# a source it cannot compile, come on stdout. A clang-tidy that dies (a
# signal: xargs answers 125) has checked nothing.
rc=0
printf '%s\n' "${files[@]}" |
  xargs -P "${QZ_TIDY_JOBS:-$(nproc)}" -n 4 clang-tidy -p build-tidy --quiet 2>/dev/null >"$out" || rc=$?
if [ "$rc" -ge 124 ]; then
  echo "tidy: clang-tidy stopped without checking (xargs status $rc)" >&2
  exit 1
fi
if grep -qE '(warning|error):' "$out"; then
  grep -E '(warning|error):' "$out" | sort -u
  echo "tidy: $(grep -E '(warning|error):' "$out" | sort -u | wc -l) finding(s)" >&2
  exit 1
fi
echo "tidy: clean"
