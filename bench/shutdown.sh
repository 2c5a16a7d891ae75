#!/usr/bin/env bash
# Times orderly stops of a throw-away daemon (folder archive library, free ports): per run, the daemon is
# started, left idle for a second, then asked to stop by /ZOSHUTDOWN and, in a second run, by SIGTERM.
# Prints the time from the request to the log's last line "done" (its time stamp) and to the process's
# end. The ceiling is the work thread's one-second tick: a stop waits for the tick that is running.
#   bench/shutdown.sh [RUNS]
set -euo pipefail
runs=${1:-5}
source "$(dirname "$0")/daemon-env.sh"
# The shutdown lines are logged from level 3 on.
"$build/scripts/seed/zo_config_seed" "$basics" TrustedIpList text 127.0.0.1 "$basics" LogLevel int 3
token="$root/token"
(umask 077 && echo bench-stop-token > "$token")

# The wall-clock time of the last "done" line of today's log, in seconds since the epoch.
done_at() {
  python3 - "$root/log" <<'PY'
import datetime, os, sys
folder = sys.argv[1]
line = [l for f in sorted(os.listdir(folder)) for l in open(os.path.join(folder, f), encoding="utf-8")][-1]
assert line.rstrip().endswith(": done"), line
print(datetime.datetime.strptime(line[:21], "%d.%m.%y %H:%M:%S-%f").timestamp())
PY
}

printf '%-10s %8s %14s %14s %14s\n' how run "request->done" "done->exit" "request->exit"
for how in ZOSHUTDOWN SIGTERM; do
  for run in $(seq 1 "$runs"); do
    rm -rf "$root/log"
    "$build/daemon/zostowgatesrv" --port="$http" --svcmode=true --instanceid="$tcp" --instancetokenfile="$token" \
      >/dev/null 2>&1 &
    pid=$!
    until curl -sf -o /dev/null "http://127.0.0.1:$http/"; do sleep 0.05; done
    sleep 1
    start=$(date +%s.%N)
    if [ "$how" = ZOSHUTDOWN ]; then
      curl -sf -o /dev/null "http://127.0.0.1:$http/ZOSHUTDOWN?AuthCode=bench-stop-token"
    else
      kill -TERM "$pid"
    fi
    wait "$pid"
    end=$(date +%s.%N)
    pid=
    python3 -c "import sys; s, d, e = map(float, sys.argv[1:4]); \
print(f'{sys.argv[4]:<10} {sys.argv[5]:>8} {d - s:13.3f}s {e - d:13.3f}s {e - s:13.3f}s')" \
      "$start" "$(done_at)" "$end" "$how" "$run"
  done
done
