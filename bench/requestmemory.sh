#!/usr/bin/env bash
# Requests of many small parts, as a hostile client may send them, against the real daemon (folder archive
# library, an empty archive), in three workloads:
#   QUERYEXT flags: "<QUERYEXT><enc=none><comp=false><ASSQ=>" + parts "<A=1>"
#   QUERYEXT bare:  "<QUERYEXT>" + parts "<A=1>" (no flag tokens: the parser looks at every part for them)
#   CREATEDOCEXT:   "<CREATEDOCEXT><ARCHIVE=bench>" + index parts "<IDXA=1>" (each one handed to the archive)
# Requests past 256 KiB on the wire (some 50,000 parts) are spooled to a file; the figures show whether
# that changes the cost per part. For each workload:
#  1. cost per part: the daemon's CPU time (user + system, from /proc) over requests of 1,000 to 300,000
#     parts, each size ROUNDS times in turn, PARTS_PER_SIZE parts per size and round; medians, and the
#     largest over the smallest from 1,000 and from 10,000 parts;
#  2. peak memory of a fresh daemon for one 300,000-part request: VmHWM after - VmRSS before, against 8
#     times the request's size on the wire plus 16 MB;
#  3. forty 300,000-part requests in a row: VmRSS a second after the last - VmRSS before, against 32 MB.
#   bench/requestmemory.sh [ROUNDS] [WORKLOAD...]   (workloads: flags bare createdoc; all by default)
set -euo pipefail
rounds=${1:-3}
shift || true
workloads=("$@")
[ ${#workloads[@]} -gt 0 ] || workloads=(flags bare createdoc)
source "$(dirname "$0")/daemon-env.sh"
sizes=(1000 3000 10000 30000 60000 100000 300000)
per_size=6000000
cpu_ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
kb() { awk -v k="$1" '$1 == k":" {print $2}' "/proc/$pid/status"; }
mode= form= label= wire_head= part_bytes=
choose() {  # WORKLOAD: sets the driver mode and form, the label and the request's size on the wire
  case $1 in
    flags) mode=queryext form=flags label="QUERYEXT (flags)" wire_head=50 part_bytes=5 ;;
    bare) mode=queryext form=bare label="QUERYEXT (bare)" wire_head=21 part_bytes=5 ;;
    createdoc) mode=createidx form=bare label="CREATEDOCEXT" wire_head=44 part_bytes=8 ;;
    *) echo "unknown workload $1" >&2; exit 2 ;;
  esac
}
wire() { echo $((wire_head + part_bytes * $1)); }
send() {  # PARTS COUNT: the daemon's CPU seconds for COUNT requests
  local before after ms failed
  before=$(cpu_ticks)
  read -r ms failed < <("$driver" "$mode" "$tcp" "$1" "$2" "$form")
  echo "$failed" >>"$root/failures"  # counted in a file: most calls run in a subshell
  after=$(cpu_ticks)
  awk -v a="$after" -v b="$before" -v t="$(getconf CLK_TCK)" 'BEGIN {printf "%.3f", (a - b) / t}'
}
spread() {  # FROM MEDIANS...: "lo to hi ns, largest / smallest R" over the sizes from FROM parts on
  local from=$1 values=() i=0
  shift
  for m in "$@"; do
    [ "${sizes[$i]}" -ge "$from" ] && values+=("$m")
    i=$((i + 1))
  done
  local lo hi
  lo=$(printf '%s\n' "${values[@]}" | sort -g | head -1); hi=$(printf '%s\n' "${values[@]}" | sort -g | tail -1)
  echo "$lo to $hi ns, largest / smallest $(ratio "$hi" "$lo")"
}
clear_archive() { rm -rf "$root/archive" && mkdir -p "$root/archive"; }
before= after= peak=
fresh_daemon_sends() {  # COUNT: COUNT 300,000-part requests to a fresh daemon; sets before, after (VmRSS) and peak (VmHWM), kB
  start_daemon
  sleep 1
  before=$(kb VmRSS)
  send 300000 "$1" >/dev/null
  sleep 1
  after=$(kb VmRSS)
  peak=$(kb VmHWM)
  stop_daemon
}

for workload in "${workloads[@]}"; do
  choose "$workload"
  start_daemon
  for size in "${sizes[@]}"; do send "$size" 3 >/dev/null; done  # every size once before measuring
  declare -A costs=()
  for round in $(seq 1 "$rounds"); do
    for size in "${sizes[@]}"; do
      count=$((per_size / size))
      seconds=$(send "$size" "$count")
      costs[$size]+="$(awk -v s="$seconds" -v n=$((count * size)) 'BEGIN {printf "%.1f", s / n * 1e9}') "
    done
  done
  medians=()
  for size in "${sizes[@]}"; do
    # shellcheck disable=SC2086
    m=$(median ${costs[$size]})
    medians+=("$m")
    echo "$label of $size parts: $m ns of daemon CPU per part (rounds: ${costs[$size]% })"
  done
  echo "$label cost per part from 1,000 to 300,000 parts: $(spread 1000 "${medians[@]}") (bound 2)"
  echo "$label cost per part from 10,000 to 300,000 parts: $(spread 10000 "${medians[@]}") (bound 2)"
  stop_daemon
  clear_archive

  fresh_daemon_sends 1
  bound=$(( ($(wire 300000) * 8 + 16 * 1048576) / 1024 ))
  echo "$label peak memory, one 300,000-part request ($(wire 300000) bytes): VmRSS before $before kB, VmHWM after $peak kB, growth $((peak - before)) kB (bound $bound kB)"
  fresh_daemon_sends 40
  echo "$label forty 300,000-part requests: VmRSS before $before kB, after $after kB, growth $((after - before)) kB (bound 32768 kB), VmHWM $peak kB"
  clear_archive
done
echo "failures $(awk '{n += $1} END {print n + 0}' "$root/failures")"
