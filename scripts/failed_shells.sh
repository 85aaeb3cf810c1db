#!/usr/bin/env bash
# A thousand erpshell runs whose form cannot connect (a refused server and
# an installation that names none, in turn), each of which must end with
# status 1 and no crash. The test suite runs a few dozen; this runs the same
# test with more. QZ_BUILD_DIR chooses the build (e.g. build-asan for the
# sanitizer build); the first argument the number of runs (default 1000).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QZ_BUILD_DIR:-build}
test=$build/tests/outside/shell/test_outside_shell
if [ ! -x "$test" ]; then
  echo "failed_shells: build $test first (cmake --build $build --target test_outside_shell)" >&2
  exit 2
fi
QZ_TEST_FAILED_SHELLS=${1:-1000} "$test" --gtest_filter='ShellRun.ShellsWhoseFormCannotConnectAllEndWithStatusOne'
