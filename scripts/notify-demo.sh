#!/usr/bin/env bash
# A job that tells two people when it is done, end to end on the embedded
# default: the portal web-service stand-in (portald) runs on a free loopback
# port and a copy of the sample database names it and switches the portal on
# (KRNINTMA 'Portal WS', 'StartupPortal'). erpshell runs KXVR24C.so: the
# option form's "完成后通知" brings the default recipient, the user who
# submits (ADMIN, a system user); the recipients dialog adds a second row
# whose recipient is picked from the portal's users (F2); the job goes to the
# queue, the job server in process runs it (wait-jobs), and the outbox holds
# one notification for each recipient, listed by erpshell (outbox) and by
# jobserverd --outbox. Both ask for the message channel: a message is
# delivered by being kept in the job server's message list, where its
# recipient lists it (SENT). Mail goes out through QZ_SMTP_URL, short texts
# through QZ_SMS_URL (smsgatewayd); without them those notices fail with the
# reason.
#
#   bash scripts/notify-demo.sh [WORK_DIR]
#
# Needs a build (QZ_BUILD_DIR, default build/) with erpshell, portald and
# jobserverd; QZ_NO_BUILD=1 skips building them. What the run leaves is in
# WORK_DIR (default $build/notify-demo). Exit status 0 when every check passed.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/demo-common.sh
demo_setup notify-demo "${1:-}" erpshell portald jobserverd Wirelink

"$build/bin/portald" --db "$work/erp.db" --port 0 >"$work/portal.log" 2>&1 &
portal_pid=$!
trap 'kill "$portal_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do grep -q 'http://' "$work/portal.log" && break; sleep 0.1; done
portal=$(grep -o 'http://[^ ]*' "$work/portal.log") || fail "the portal did not start (see $work/portal.log)"
sqlite3 "$work/erp.db" "UPDATE KRNINTMA SET MA003 = '$portal' WHERE MA001 = 'Portal WS';
                       UPDATE KRNINTMA SET MA003 = 'Y' WHERE MA001 = 'StartupPortal'"
echo "notify-demo: portal web service at $portal"

cat >"$work/actions.txt" <<'EOF'
# Items YP0002 to YP0003, to the queue, with two recipients.
set sp01/edBegin YP0002
set sp01/edFinal YP0003
tab tsOption2
click chkNotify
# The recipients dialog: row 1 is the submitting user; a new row 2 gets the
# first portal user through F2 in its first column and the portal's user list.
modal OK
  focus grReceive
  key down
  prop grReceive.Col 0
  modal OK
    prop grUser.Row 1
    click btnOk
  end
  key F2
  click btnOk
end
click btnNotify
answer OK
click btnOk
wait-jobs
jobs
outbox
EOF

status=0
QZ_REPORT_DIR="$work/reports" QZ_JOBSERVER_DB="$work/jobs.db" \
  "$build/bin/erpshell" --plugin "$build/bin/KXVR24C.so" --registry "$build/run/registry.reg" \
  --data "$work/erp.db" --script "$work/actions.txt" >"$work/erpshell.txt" 2>&1 || status=$?
cat "$work/erpshell.txt"
[ "$status" = 0 ] || fail "erpshell ended with status $status"
job=$(sed -n 's/^ResultData "\([0-9]*\)"$/\1/p' "$work/erpshell.txt")
[ -n "$job" ] || fail "the form handed no job to the job server"
grep -q "^job $job KXVR24 ADMIN queue FINISHED" "$work/erpshell.txt" || fail "job $job did not finish"
grep -q "^modal TfrmPortalUser" "$work/erpshell.txt" || fail "the portal's users were not offered"

"$build/bin/jobserverd" --db "$work/jobs.db" --outbox >"$work/outbox.txt"
echo "notify-demo: jobserverd --outbox:"
cat "$work/outbox.txt"
for listing in "$work/erpshell.txt" "$work/outbox.txt"; do
  grep -q "^notice $job row 1 ADMIN \"\" MESSAGE to \"ADMIN\" SENT \"in the message list of ADMIN\"" "$listing" ||
    fail "no notice for the system user ADMIN in $listing"
  grep -q "^notice $job row 2 P1001 \"赵敏\" MESSAGE to \"P1001\" SENT \"in the message list of P1001\"" "$listing" ||
    fail "no notice for the portal user P1001 in $listing"
done
echo "notify-demo: job $job left a notice for ADMIN (system user) and P1001 (portal user); passed"
