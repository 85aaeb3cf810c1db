#!/usr/bin/env bash
# The Debian packages as an administrator meets them: made by CPack from a
# build folder (build/, or the first argument), unpacked into a scratch root,
# their settings in /etc/qz checked as conffiles and with --check-config, their
# systemd units verified, and the programs run from the unpacked files: the
# run command (kxvr24-run) with a direct query, and jobserverd (with the
# installed settings) serving a job that the installed shell hands it over the
# socket, its health check and metrics scraped. Run by the test
# command after the normal build; nothing is installed on the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
fail() { echo "package-test: FAILED: $*" >&2; exit 1; }

rm -rf "$build/packages"
(cd "$build" && cpack -G DEB >/dev/null) || fail "cpack"
debs=("$build"/packages/*.deb)
[ ${#debs[@]} -eq 6 ] || fail "expected 6 packages, got ${#debs[@]}"

work=$(mktemp -d)
daemon=
cleanup() {
  [ -n "$daemon" ] && kill "$daemon" 2>/dev/null && wait "$daemon" 2>/dev/null
  [ -n "${QZ_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
root=$work/root
for deb in "${debs[@]}"; do
  dpkg-deb -x "$deb" "$root"
  # Owners and modes as installed: root's, nothing writable by others.
  if dpkg-deb -c "$deb" | awk '$2 != "root/root" || $1 ~ /^.{8}w/' | grep -q .; then
    fail "$(basename "$deb"): a file not owned by root or writable by others"
  fi
done
echo "package-test: ${#debs[@]} packages unpacked: $(cd "$build/packages" && echo *.deb)"

# The settings in /etc/qz: conffiles of their packages, and good as installed.
for pair in jobserver:jobserverd reportsite:reportsite portal:portald; do
  package=${pair%%:*} program=${pair##*:}
  conf=/etc/qz/$program.conf
  dpkg-deb -I "$build"/packages/qz-"$package"_*.deb conffiles | grep -qx "$conf" ||
    fail "qz-$package does not mark $conf as a conffile"
  "$root/usr/bin/$program" --config "$root$conf" --check-config >"$work/check.log" 2>&1 ||
    { cat "$work/check.log"; fail "$program --check-config on the installed $conf"; }
done
echo "package-test: /etc/qz/{jobserverd,reportsite,portald}.conf are conffiles and pass --check-config"

# The units, with their programs where they were unpacked.
mkdir -p "$work/units"
for unit in "$root"/usr/lib/systemd/system/*.service; do
  sed "s|/usr/bin/|$root/usr/bin/|g; s|/usr/share/qz/|$root/usr/share/qz/|g" "$unit" >"$work/units/$(basename "$unit")"
done
(cd "$work/units" && systemd-analyze verify ./*.service) || fail "systemd-analyze verify"
echo "package-test: systemd-analyze verify: $(cd "$work/units" && echo *.service)"

# The run command from the installed files: a direct query writes its PDF.
query=$work/query.txt
printf 'set sp01/edBegin YP0001\nset sp01/edFinal YP0005\nset sp03/edBegin 2026/01/01\nset sp03/edFinal 2026/12/31\nclick btnQuery\n' >"$query"
QZ_RUN_DIR=$work/run "$root/usr/bin/kxvr24-run" --script "$query" >"$work/run.log" 2>&1 ||
  { cat "$work/run.log"; fail "kxvr24-run"; }
ls "$work"/run/reports/*/KXVR24.pdf >/dev/null 2>&1 || { cat "$work/run.log"; fail "the direct query wrote no PDF"; }
echo "package-test: kxvr24-run: the direct query wrote $(ls "$work"/run/reports/*/KXVR24.pdf | head -1 | sed "s|$work/||")"

# jobserverd from the installed files serves a job handed in by the installed
# shell (over the socket: "localhost", since 127.0.0.1 names the job server in
# process).
mkdir -p -m 700 "$work/state"
cp "$root/usr/share/qz/sampledata/erp.db" "$work/state/erp.db"
# Its settings are the installed example's, with the places of the scratch
# root, any free port and the health and metrics port.
sed -e "s|^port = .*|port = 0|; s|^db = .*|db = $work/state/jobs.db|; s|^libdir = .*|libdir = $root/usr/lib/qz|" \
  -e "s|^data = .*|data = $work/state/erp.db|" "$root/etc/qz/jobserverd.conf" >"$work/jobserverd.conf"
echo "metrics-port = 0" >>"$work/jobserverd.conf"
QZ_REPORT_DIR=$work/state/reports QZ_JOBSERVER_USERS=$root/usr/share/qz/sampledata/jobserver_users.txt \
  "$root/usr/bin/jobserverd" --config "$work/jobserverd.conf" >"$work/daemon.log" 2>&1 &
daemon=$!
port=
for _ in $(seq 600); do
  port=$(sed -n 's/^jobserverd: serving .* on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/daemon.log")
  [ -n "$port" ] && break
  kill -0 "$daemon" 2>/dev/null || break
  sleep 0.1
done
[ -n "$port" ] || { cat "$work/daemon.log"; fail "jobserverd did not start"; }
queue=$work/queue.txt
printf 'set sp01/edBegin YP0002\nset sp01/edFinal YP0003\nclick btnOk\n' >"$queue"
QZ_RUN_DIR=$work/run QZ_PASSWORD=qz-admin-sample "$root/usr/bin/kxvr24-run" --server "localhost:$port" \
  --script "$queue" >"$work/queue.log" 2>&1 || { cat "$work/queue.log"; fail "kxvr24-run --server"; }
job=$(sed -n 's/^ResultData "\{0,1\}\([0-9]\{14\}\).*/\1/p' "$work/queue.log" | head -1)
[ -n "$job" ] || { cat "$work/queue.log"; fail "no job number from the installed shell"; }
for _ in $(seq 600); do
  grep -q "^jobserverd: job $job " "$work/daemon.log" && break
  sleep 0.1
done
grep -q "^jobserverd: job $job FINISHED" "$work/daemon.log" || { cat "$work/daemon.log"; fail "job $job did not finish"; }
echo "package-test: jobserverd (installed) finished job $job handed in by the installed shell"

# Its health check and figures: ready, and the finished job counted.
metrics=$(sed -n 's|^jobserverd: health and metrics on http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$work/daemon.log")
[ -n "$metrics" ] || { cat "$work/daemon.log"; fail "jobserverd said no metrics port"; }
[ "$(curl -s "http://127.0.0.1:$metrics/health")" = ready ] || fail "jobserverd's health check did not say ready"
curl -s "http://127.0.0.1:$metrics/metrics" >"$work/metrics.txt" || fail "no metrics from jobserverd"
grep -qx 'qz_jobserver_jobs_ended_total{status="FINISHED"} 1' "$work/metrics.txt" &&
  grep -qx 'qz_jobserver_jobs{status="FINISHED"} 1' "$work/metrics.txt" &&
  grep -q '^qz_jobserver_calls_total{method="Request"} [1-9]' "$work/metrics.txt" ||
  { cat "$work/metrics.txt"; fail "the metrics do not show the finished job"; }
echo "package-test: jobserverd's /health says ready and /metrics shows the finished job"
echo "package-test: passed"
