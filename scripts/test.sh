#!/usr/bin/env bash
# Sets up, builds and runs every test: once as a normal build, once with
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
build() {  # build <dir> <cmake options...>
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd build && ctest --output-on-failure -j "$jobs")
# The Debian packages, unpacked into a scratch root and run from there.
bash scripts/package-test.sh build

if [ "${QZ_SKIP_SANITIZE:-0}" != "1" ]; then
  build build-asan -DCMAKE_BUILD_TYPE=Debug -DQZ_SANITIZE=ON -DQZ_BENCH=OFF
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     LSAN_OPTIONS=suppressions="$PWD/../tests/lsan.supp" \
     ctest --output-on-failure -j "$jobs")
fi

# Fuzzing: the libFuzzer targets of fuzz/, built with clang in build-fuzz,
# each run for a bounded time (two at once) from the checked-in seeds; a
# crash or a sanitizer report fails. A longer run of one target:
# scripts/fuzz.sh <target> <seconds>.
if [ "${QZ_SKIP_FUZZ:-0}" != "1" ]; then
  bash scripts/fuzz.sh all "${QZ_FUZZ_SECONDS:-45}"
fi
