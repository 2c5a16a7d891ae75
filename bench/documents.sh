#!/usr/bin/env bash
# Starts a throw-away daemon (folder archive library, free ports) and measures CREATEDOCEXT with 1 KB,
# 1 MB and 32 MB blobs (documents/s, MB/s, the daemon's peak memory), then GETBLOB of a 1 GB file
# against a raw loopback copy of the same file (the ceiling).
#   bench/documents.sh [SECONDS]
set -euo pipefail
seconds=${1:-5}
source "$(dirname "$0")/daemon-env.sh"
start_daemon
peak() { awk '/VmHWM/ {print $2 " kB peak resident"}' "/proc/$pid/status"; }
for bytes in 1024 1048576 33554432; do
  "$build/bench/zo_load_driver" --createdoc "$tcp" "$bytes" "$seconds"
  peak
  rm -rf "$root/archive"/* "$root/tmp"/*  # keep the disk use of the run bounded
done
head -c 1073741824 /dev/urandom > "$root/tmp/big.bin"
cp "$root/tmp/big.bin" "$root/big-copy.bin"
cat "$root/big-copy.bin" > /dev/null  # both copies in the page cache
"$build/bench/zo_load_driver" --rawcopy "$root/big-copy.bin"
"$build/bench/zo_load_driver" --getblob "$tcp" big.bin
peak
