#!/usr/bin/env bash
# The report form's design and web report buttons end to end on the
# embedded default: erpshell runs KXVR24C.so with the job server in
# process, the web report site runs on a free loopback port (its address in
# CMSMA "02" of a copy of the sample database), and the "browser" and the
# layout designer are stand-in commands that write down what they were asked
# to open. The script then loads the web report address as a browser would
# (curl; a screenshot with headless chromium when it is installed), and
# checks that the design action opened the layout and a preview.
#
#   bash scripts/webreport-demo.sh [WORK_DIR]
#
# Needs a build (QZ_BUILD_DIR, default build/) with erpshell, reportsite,
# JobSpoolC and the plug-in; QZ_NO_BUILD=1 skips building them. Everything
# the run leaves is in WORK_DIR (default $build/webreport-demo): erpshell's
# output, the reports, the page, webreport.png. Exit status 0 when every
# check passed.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/demo-common.sh
demo_setup webreport-demo "${1:-}" erpshell reportsite JobSpoolC

# The site, and its address in the company database; the job server signs
# the report address with the key the site checks it with.
export QZ_REPORT_KEY_FILE="$work/report.key"
"$build/bin/reportsite" --reports "$work/reports" --port-file "$work/site.port" >"$work/site.log" 2>&1 &
site_pid=$!
trap 'kill "$site_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$work/site.port" ] && break; sleep 0.1; done
[ -s "$work/site.port" ] || fail "the web report site did not start (see $work/site.log)"
site="http://127.0.0.1:$(cat "$work/site.port")"
sqlite3 "$work/erp.db" "UPDATE CMSMA SET MA002 = '$site' WHERE MA001 = '02' AND MA003 = ''"
echo "webreport-demo: web report site at $site"

# The browser and the designer: each writes the address or file it was given.
cat >"$work/open.sh" <<'EOF'
#!/bin/sh
printf '%s\n' "$1" >>"$(dirname "$0")/$OPEN_LOG"
EOF
chmod +x "$work/open.sh"

cat >"$work/actions.txt" <<'EOF'
# Items YP0001 to YP0030 due in 2026: the web report, then the design action.
set sp01/edBegin YP0001
set sp01/edFinal YP0030
set sp03/edBegin 2026/01/01
set sp03/edFinal 2026/12/31
click btnWebDesign
click btnDesign
logs
EOF

status=0
OPEN_LOG=opened.txt QZ_BROWSER="$work/open.sh" QZ_DESIGNER_OPEN="$work/open.sh" \
  QZ_REPORT_DIR="$work/reports" QZ_JOBSERVER_DB="$work/jobs.db" \
  "$build/bin/erpshell" --plugin "$build/bin/KXVR24C.so" --registry "$build/run/registry.reg" \
  --data "$work/erp.db" --script "$work/actions.txt" >"$work/erpshell.txt" 2>&1 || status=$?
cat "$work/erpshell.txt"
[ "$status" = 0 ] || fail "erpshell ended with status $status"
grep -q '^box ' "$work/erpshell.txt" && fail "a message box came up (above)"

# The browser and the designer are started detached: wait for what they wrote.
for _ in $(seq 100); do [ "$(wc -l <"$work/opened.txt" 2>/dev/null || echo 0)" -ge 3 ] && break; sleep 0.1; done
[ -f "$work/opened.txt" ] || fail "nothing was opened"
address=$(grep -m1 '^http' "$work/opened.txt") || fail "the browser was not started"
echo "webreport-demo: the browser was asked to open $address"
case "$address" in
  "$site/Server/ReportView.aspx?"*) ;;
  *) fail "the address is not the site's report page" ;;
esac
layout=$(grep -m1 '\.layout$' "$work/opened.txt") || fail "the designer did not get the layout file"
preview=$(grep -m1 '\.pdf$' "$work/opened.txt") || fail "the designer did not get the preview"
[ -s "$layout" ] && [ -s "$preview" ] || fail "the layout or the preview is missing"
echo "webreport-demo: the designer opened $layout and $preview"

# The page as a browser gets it.
curl -sS -o "$work/page.html" -w '%{http_code}' "$address" >"$work/page.status"
[ "$(cat "$work/page.status")" = 200 ] || fail "the site answered $(cat "$work/page.status")"
grep -q '阿莫西林胶囊' "$work/page.html" || fail "the page does not show the first item's lots"
grep -q '26010701' "$work/page.html" || fail "the page does not show the first lot"
echo "webreport-demo: the page shows the report's lots ($work/page.html)"

if command -v chromium >/dev/null; then
  chromium --headless --no-sandbox --disable-gpu --no-first-run --user-data-dir="$work/chromium" \
    --window-size=1024,960 --screenshot="$work/webreport.png" "$address" >/dev/null 2>&1 || true
  [ -s "$work/webreport.png" ] || fail "chromium made no screenshot"
  echo "webreport-demo: screenshot $work/webreport.png"
else
  echo "webreport-demo: chromium is not installed; no screenshot"
fi
echo "webreport-demo: passed"
