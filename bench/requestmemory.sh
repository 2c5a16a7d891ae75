#!/usr/bin/env bash
# QUERYEXT requests of many small parts ("<A=1>", as a hostile client may send them), against the real
# daemon (folder archive library, an empty archive):
#  1. cost per part: the daemon's CPU time (user + system, from /proc) over PARTS requests of 1,000 to
#     300,000 parts, each size ROUNDS times in turn, 6,000,000 parts per size and round; medians, and the
#     largest over the smallest;
#  2. peak memory of a fresh daemon for one 300,000-part request: VmHWM after - VmRSS before, against 8
#     times the request's size on the wire plus 16 MB;
#  3. forty 300,000-part requests in a row: VmRSS a second after the last - VmRSS before, against 32 MB.
#   bench/requestmemory.sh [ROUNDS]
set -euo pipefail
rounds=${1:-3}
source "$(dirname "$0")/daemon-env.sh"
sizes=(1000 3000 10000 30000 100000 300000)
per_size=6000000
wire() { echo $((5 * $1 + 50)); }  # "<QUERYEXT><enc=none><comp=false><ASSQ=>" + parts + "</QUERYEXT>"
cpu_ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
kb() { awk -v k="$1" '$1 == k":" {print $2}' "/proc/$pid/status"; }
failures=0
query() {  # PARTS COUNT: the daemon's CPU seconds for COUNT requests
  local before after ms failed
  before=$(cpu_ticks)
  read -r ms failed < <("$driver" queryext "$tcp" "$1" "$2"); failures=$((failures + failed))
  after=$(cpu_ticks)
  awk -v a="$after" -v b="$before" -v t="$(getconf CLK_TCK)" 'BEGIN {printf "%.3f", (a - b) / t}'
}

start_daemon
for size in "${sizes[@]}"; do query "$size" 3 >/dev/null; done  # every size once before measuring
declare -A costs
for round in $(seq 1 "$rounds"); do
  for size in "${sizes[@]}"; do
    count=$((per_size / size))
    seconds=$(query "$size" "$count")
    costs[$size]+="$(awk -v s="$seconds" -v n=$((count * size)) 'BEGIN {printf "%.1f", s / n * 1e9}') "
  done
done
medians=()
for size in "${sizes[@]}"; do
  # shellcheck disable=SC2086
  m=$(median ${costs[$size]})
  medians+=("$m")
  echo "QUERYEXT of $size parts: $m ns of daemon CPU per part (rounds: ${costs[$size]% })"
done
lo=$(printf '%s\n' "${medians[@]}" | sort -g | head -1); hi=$(printf '%s\n' "${medians[@]}" | sort -g | tail -1)
echo "cost per part from 1,000 to 300,000 parts: $lo to $hi ns, largest / smallest $(ratio "$hi" "$lo") (bound 2)"
stop_daemon

start_daemon
sleep 1
before=$(kb VmRSS)
query 300000 1 >/dev/null
sleep 1
peak=$(kb VmHWM)
bound=$(( ($(wire 300000) * 8 + 16 * 1048576) / 1024 ))
echo "peak memory, one 300,000-part request ($(wire 300000) bytes): VmRSS before $before kB, VmHWM after $peak kB, growth $((peak - before)) kB (bound $bound kB)"
stop_daemon

start_daemon
sleep 1
before=$(kb VmRSS)
query 300000 40 >/dev/null
sleep 1
after=$(kb VmRSS)
echo "forty 300,000-part requests: VmRSS before $before kB, after $after kB, growth $((after - before)) kB (bound 32768 kB), VmHWM $(kb VmHWM) kB"
stop_daemon
echo "failures $failures"
