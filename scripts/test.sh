#!/usr/bin/env bash
# Sets up, builds and runs every test: once as a normal build, once with
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
# The sources keep the layout .clang-format gives them (scripts/format.sh mends a drift).
bash scripts/format.sh --check

jobs=$(nproc)
# A compiler cache, where the machine has one, makes a second build of the
# same sources (another clone, the other build type's unchanged files) quick.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
build() {  # build <dir> <cmake options...>
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZ_WERROR=ON
# clang-tidy, with the checks .clang-tidy names, on the sources changed since
# the previous commit (a whole-tree run is scripts/tidy.sh --all).
bash scripts/tidy.sh --ci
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
