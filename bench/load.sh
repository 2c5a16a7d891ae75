#!/usr/bin/env bash
# Starts a throw-away daemon (folder archive library, free ports) and drives its TCP port: ALIVE at
# concurrency 1, 16 and 64, QUERYEXT through the folder archive, then the minimal baseline server.
#   bench/load.sh [SECONDS]
set -euo pipefail
seconds=${1:-5}
source "$(dirname "$0")/daemon-env.sh"
for i in $(seq 1 20); do  # a small archive for the query
  d=$(printf '%032x' "$i"); mkdir -p "$root/archive/$d"; printf 'IDXCUSTOMER=%d\nIDXTITLE=Invoice %d\n' $((i % 4)) "$i" > "$root/archive/$d/document.txt"
done
ulimit -n "$(ulimit -Hn)"
start_daemon
"$build/bench/zo_load_driver" "$tcp" "<ALIVE><></ALIVE>" "$seconds" 1 16 64
"$build/bench/zo_load_driver" "$tcp" "<QUERYEXT><ASSQ=customer=1><MAXHITS=100></QUERYEXT>" "$seconds" 1 16 64
"$build/bench/zo_load_driver" --baseline "$seconds" 1 16 64
