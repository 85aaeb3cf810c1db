#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (coverage, AddressSanitizer
# and UndefinedBehaviorSanitizer) in build-fuzz, and runs them:
#   scripts/fuzz.sh <target> <seconds>   one target for that long
#   scripts/fuzz.sh all <seconds>        every target for that long, two at once
# Targets: wire inifile registry xml selectpanel scheme. Each run starts
# from the checked-in seeds (fuzz/corpus/<target>) and keeps what it finds
# new in build-fuzz/corpus/<target>. A crash, a sanitizer report, a leak or
# an input slower than 25 s fails the run and leaves the input in
# build-fuzz/crashes/ (replay: build-fuzz/fuzz/fuzz_<target> <input>).
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(wire inifile registry xml selectpanel scheme)
if [ $# -ne 2 ] || ! [[ $2 =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz.sh <target|all> <seconds>   (targets: ${targets[*]})" >&2
  exit 2
fi
if [ "$1" = all ]; then
  run=("${targets[@]}")
elif [[ " ${targets[*]} " == *" $1 "* ]]; then
  run=("$1")
else
  echo "fuzz: no target '$1' (targets: ${targets[*]})" >&2
  exit 2
fi
seconds=$2

bash scripts/setup.sh  # clang and its fuzzer runtime among the rest

dir=build-fuzz
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$dir" -G Ninja -DQZ_FUZZ=ON -DCMAKE_BUILD_TYPE=Debug -DQZ_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)" --target "${run[@]/#/fuzz_}"

mkdir -p "$dir/crashes"
fuzz_one() {  # fuzz_one <target>: runs it, its log in build-fuzz/<target>.log
  local t=$1
  mkdir -p "$dir/corpus/$t"
  if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp" \
     "$dir/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$dir/crashes/$t-" \
       "$dir/corpus/$t" "fuzz/corpus/$t" >"$dir/$t.log" 2>&1; then
    echo "fuzz: $t: $(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$dir/$t.log" | grep -Eo '[0-9]+$' || echo '?') runs, no crash"
  else
    echo "fuzz: $t FAILED; the end of build-fuzz/$t.log:" >&2
    tail -n 40 "$dir/$t.log" >&2
    return 1
  fi
}

# Two at once: one per core of a two-core machine.
failed=0
for ((i = 0; i < ${#run[@]}; i += 2)); do
  pids=()
  for t in "${run[@]:i:2}"; do
    fuzz_one "$t" &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p" || failed=1; done
done
exit $failed
