#!/usr/bin/env bash
# The document path against its ceilings, each in the same run:
#  1. CREATEDOCEXT of a 1 MB blob, one request after the other, in both request forms ("#" value and
#     enc=mime): the daemon with the folder archive library against a sink that reads the same
#     request, decodes the blob and writes it once, alternately ROUNDS times SECONDS each; medians
#     and their ratios. The sink writes three ways: placed as the archive must place a document
#     (new folder synced, renamed, parent synced), synced with its folder, and not synced.
#  2. cost per MB of CREATEDOCEXT from 1 MB to 256 MB blobs (the "#" form).
#  3. peak memory of a fresh daemon archiving one 32 MB blob: (VmHWM after - VmRSS before) / blob size.
#  4. GETBLOB of a 1 GB file against sendfile of the same file over loopback, alternately.
#   bench/documents.sh [SECONDS] [ROUNDS] [createdoc]   (createdoc: the first figure alone)
set -euo pipefail
seconds=${1:-4}; rounds=${2:-3}; only=${3:-}
source "$(dirname "$0")/daemon-env.sh"
mb=1048576
# Between runs the archived bytes are let go, not the files: this machine's ext4 has no journal, and
# there every new inode is searched past those freed in the last one to six minutes, so removing what a
# run archived taxed the next runs' creates with a cost that is the benchmark's, not the daemon's or the
# sink's. Nothing a run left unwritten is still being written in the next: the unsynced sink leaves a
# GB or more. Start it at least six minutes after anything removed many files on this file system (a
# run of it before, which removes its installation at the end, or the test suite): their inodes tax its
# creates the same way.
clean() {
  find "$root/archive" "$root/sink" -type f -size +0 -exec truncate -s 0 {} +
  rm -rf "${root:?}/tmp"/*
  sync
}

createdoc_ratio() {  # FORM
  local form=$1 daemon=() placed=() synced=() unsynced=() failures=0 rate failed
  sink() {  # SYNC: one sink run, its rate
    # Each way of writing has a folder of its own, which grows as the daemon's archive does.
    mkdir -p "$root/sink/$1"
    start_ceiling serve-sink "$root/sink/$1" "$1"
    read -r rate failed < <("$driver" createdoc "$ceiling" "$mb" "$form" "$seconds"); failures=$((failures + failed))
    stop_ceiling; clean
  }
  # The daemon's first requests of a form make what it keeps for the next ones (memory blocks, spool files,
  # heaps), which a service at work has made long before: a second of them goes first and is not counted.
  read -r rate failed < <("$driver" createdoc "$tcp" "$mb" "$form" 1); failures=$((failures + failed)); clean
  # The unsynced sink writes the most, and in one trial the daemon's runs right after letting go of it were
  # some 6 % slower: the daemon and the placing sink, whose ratio is the one that counts, each come after a
  # synced run.
  for round in $(seq 1 "$rounds"); do
    read -r rate failed < <("$driver" createdoc "$tcp" "$mb" "$form" "$seconds"); daemon+=("$rate"); failures=$((failures + failed)); clean
    sink 0; unsynced+=("$rate")
    sink 1; synced+=("$rate")
    sink 2; placed+=("$rate")
  done
  local d p s u
  d=$(median "${daemon[@]}"); p=$(median "${placed[@]}"); s=$(median "${synced[@]}"); u=$(median "${unsynced[@]}")
  echo "rounds $form: daemon ${daemon[*]} / placing ${placed[*]} / synced ${synced[*]} / unsynced ${unsynced[*]}"
  echo "CREATEDOCEXT 1 MB ($form): daemon $d docs/s; sink placing as an archive $p docs/s, ratio $(ratio "$d" "$p"); sink syncing file and folder $s docs/s, ratio $(ratio "$d" "$s"); unsynced sink $u docs/s, ratio $(ratio "$d" "$u"); failures $failures"
}

start_daemon
createdoc_ratio hash
createdoc_ratio mime
[ "$only" = createdoc ] && exit 0

costs=()
for size in 1 4 16 64 256; do
  read -r rate failed < <("$driver" createdoc "$tcp" $((size * mb)) hash "$seconds"); clean
  cost=$(awk -v r="$rate" -v s="$size" 'BEGIN {printf "%.1f", 1000 / r / s}')
  costs+=("$cost")
  # The placing sink at the same size shows what the disk itself costs per MB.
  start_ceiling serve-sink "$root/sink" 2
  read -r sinkrate sinkfailed < <("$driver" createdoc "$ceiling" $((size * mb)) hash "$seconds"); stop_ceiling; clean
  echo "CREATEDOCEXT $size MB: $rate docs/s, $cost ms/MB; placing sink $(awk -v r="$sinkrate" -v s="$size" 'BEGIN {printf "%.1f", 1000 / r / s}') ms/MB, ratio $(ratio "$rate" "$sinkrate"); failures $((failed + sinkfailed))"
done
lo=$(printf '%s\n' "${costs[@]}" | sort -g | head -1); hi=$(printf '%s\n' "${costs[@]}" | sort -g | tail -1)
echo "cost per MB from 1 to 256 MB: $lo to $hi ms/MB, largest / smallest $(ratio "$hi" "$lo")"
stop_daemon

for form in hash mime; do
  start_daemon
  before=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  read -r rate failed < <("$driver" createdoc "$tcp" $((32 * mb)) "$form" 0)
  after=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
  echo "peak memory, one 32 MB blob ($form): VmRSS before $before kB, VmHWM after $after kB, (after - before) / blob $(awk -v a="$after" -v b="$before" 'BEGIN {printf "%.2f", (a - b) / 32768}')x, failures $failed"
  stop_daemon; clean
done

start_daemon
head -c 1073741824 /dev/urandom > "$root/big.bin"
cat "$root/big.bin" > /dev/null  # in the page cache
start_ceiling serve-file "$root/big.bin"
daemon=(); sendfile=(); failures=0
for round in $(seq 1 "$rounds"); do
  cp "$root/big.bin" "$root/tmp/big-$round.bin"  # GETBLOB removes what it sent
  cat "$root/tmp/big-$round.bin" > /dev/null
  read -r rate failed < <("$driver" fetch "$tcp" "big-$round.bin" 1073741824); daemon+=("$rate"); failures=$((failures + failed))
  read -r rate failed < <("$driver" fetch "$ceiling" "big.bin" 1073741824); sendfile+=("$rate"); failures=$((failures + failed))
done
d=$(median "${daemon[@]}"); c=$(median "${sendfile[@]}")
echo "GETBLOB 1 GB: daemon $d MB/s, sendfile $c MB/s, ratio $(ratio "$d" "$c"), failures $failures ($(nproc) cores)"
