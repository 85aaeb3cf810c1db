# Sourced by the end-to-end demo scripts: builds what the demo needs (unless
# QZ_NO_BUILD=1), sets $build (absolute; QZ_BUILD_DIR, default build/) and
# $work (the demo's fresh folder: $1, default $build/<demo>, with reports/
# and a copy of the sample database), and defines fail.
#   demo_setup NAME WORK_DIR_ARGUMENT TARGET...
demo_setup() {
  demo=$1
  local workArg=$2
  shift 2
  build=${QZ_BUILD_DIR:-build}
  if [ "${QZ_NO_BUILD:-}" != 1 ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" -j 2 --target "$@"
  fi
  build=$(cd "$build" && pwd)
  work=${workArg:-$build/$demo}
  rm -rf "$work"
  mkdir -p "$work/reports"
  work=$(cd "$work" && pwd)
  cp "$build/outside/sampledata/erp.db" "$work/erp.db"
}

fail() {
  echo "$demo: FAILED: $*" >&2
  exit 1
}
