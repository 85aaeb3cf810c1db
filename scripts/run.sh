#!/usr/bin/env bash
# The README's run command: sets up, builds, and runs the host shell erpshell
# with the report plug-in KXVR24C.so on the embedded default (the job server
# in process, the sample company database). Prints every notification,
# message box and the result, and writes a picture of the form to
# build/run/kxvr24.png. Extra arguments go to erpshell (e.g. --script FILE).
# QZ_BUILD_DIR chooses another build folder than build/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=${QZ_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZ_PLUGIN=ON >/dev/null
# Building the shell builds the plug-in, the job server module and the
# sample database with it.
cmake --build "$build" -j "$(nproc)" --target erpshell Varoruzure JobSpoolC reportsite

plugin=$build/bin/KXVR24C.so
if [ ! -f "$plugin" ]; then
  echo "run: the build left no report plug-in at $plugin; nothing to run" >&2
  exit 1
fi

mkdir -p "$build/run"
# Installation: the language files beside the client configuration, and the
# interface it names: QZ_UI_CODEPAGE=936 simplified Chinese (default), 950
# traditional Chinese (Big5, through the translation library), 437 English.
rm -rf "$build/run/client/MultiLanguage"
cp -r outside/lang/MultiLanguage "$build/run/client/"
sed -i "s/^UICodePage=.*/UICodePage=${QZ_UI_CODEPAGE:-936}/" "$build/run/client/QuorvaneC.ini"
# The in-process job server keeps its jobs and schemes beside the run, in a
# folder of the user's own (the store refuses one others may write).
mkdir -p -m 700 "$build/run/jobstore"
export QZ_JOBSERVER_DB="$PWD/$build/run/jobstore/jobs.db"
# The reports and their layouts beside the run; the web report site serves
# them on a free loopback port, which becomes the company database's web
# report address (CMSMA "02") in a copy of the sample database.
export QZ_REPORT_DIR="$PWD/$build/run/reports"
mkdir -p "$QZ_REPORT_DIR"
if [ -z "${QZ_ERP_DB:-}" ]; then
  cp "$build/outside/sampledata/erp.db" "$build/run/erp.db"
  export QZ_ERP_DB="$PWD/$build/run/erp.db"
fi
rm -f "$build/run/site.port"
"$build/bin/reportsite" --reports "$QZ_REPORT_DIR" --port-file "$build/run/site.port" >"$build/run/site.log" 2>&1 &
site_pid=$!
trap 'kill "$site_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -s "$build/run/site.port" ] && break; sleep 0.1; done
if [ -s "$build/run/site.port" ]; then
  site="http://127.0.0.1:$(cat "$build/run/site.port")"
  sqlite3 "$QZ_ERP_DB" "UPDATE CMSMA SET MA002 = '$site' WHERE MA001 = '02' AND MA003 = ''"
  echo "run: web report site at $site"
else
  echo "run: the web report site did not start (see $build/run/site.log)" >&2
fi
png=$build/run/kxvr24.png
rm -f "$png"

status=0
"$build/bin/erpshell" --plugin "$plugin" --registry "$build/run/registry.reg" --data "$QZ_ERP_DB" --png "$png" "$@" ||
  status=$?

if [ -f "$png" ]; then
  echo "run: picture of the form: $png"
fi
echo "run: erpshell ended with status $status"
exit "$status"
