#!/usr/bin/env bash
# Runs the benchmarks of a build, one after the other, and writes what each
# prints (its figures beside the baseline of the same run) to one results
# file headed by when, where and on what the run was made.
#
#   bash bench/run-all.sh [BUILD_DIR] [NAME_GLOB]
#
# BUILD_DIR defaults to build; NAME_GLOB (default bench_*) picks programs of
# BUILD_DIR/bin. The file is BUILD_DIR/bench-results.md unless
# QZ_BENCH_RESULTS names another. A benchmark that lacks its data or server
# says so and is counted as skipped by its own output; a failing one is noted
# with its exit status and the rest still run. The file is replaced only when
# the run is complete.
set -u

build=${1:-build}
glob=${2:-bench_*}
out=${QZ_BENCH_RESULTS:-$build/bench-results.md}
bin=$build/bin

if [[ ! -d $bin ]]; then
  echo "run-all: no $bin (build the benchmarks first: cmake --build $build)" >&2
  exit 2
fi
shopt -s nullglob
programs=("$bin"/$glob)
if (( ${#programs[@]} == 0 )); then
  echo "run-all: no benchmark in $bin matches '$glob'" >&2
  exit 2
fi

src=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp "${out}.XXXXXX") || exit 2
trap 'rm -f "$tmp"' EXIT
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null)
{
  echo "# Benchmark results"
  echo
  echo "- date: $(date -u '+%Y-%m-%d %H:%M:%S UTC')"
  echo "- commit: $(git -C "$src" rev-parse --short HEAD 2>/dev/null || echo unknown)$(git -C "$src" diff --quiet 2>/dev/null || echo ' (with changes)')"
  echo "- machine: $(uname -m), $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "- build: ${build_type:-unknown}"
  echo
  echo "Figures of one machine at one time: compare only within one run."
} >"$tmp"

failed=0
for prog in "${programs[@]}"; do
  [[ -f $prog && -x $prog ]] || continue
  name=$(basename "$prog")
  echo "run-all: $name" >&2
  start=$(date +%s)
  output=$("$prog" 2>&1)
  status=$?
  {
    echo
    echo "## $name"
    echo
    echo '```'
    printf '%s\n' "$output"
    echo '```'
    echo
    echo "exit status $status, $(( $(date +%s) - start )) s"
  } >>"$tmp"
  (( status == 0 )) || failed=$((failed + 1))
done

mv "$tmp" "$out"
trap - EXIT
echo "run-all: results in $out ($failed failed)" >&2
(( failed == 0 ))
