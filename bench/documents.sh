#!/usr/bin/env bash
# Starts a throw-away daemon (folder archive library, free ports) and measures CREATEDOCEXT with 1 KB,
# 1 MB and 32 MB blobs (documents/s, MB/s, the daemon's peak memory), then GETBLOB of a 1 GB file
# against a raw loopback copy of the same file (the ceiling).
#   bench/documents.sh [SECONDS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZO_BUILD_DIR:-$top/build}
seconds=${1:-5}
root=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$root"' EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
tcp=$(free_port); http=$(free_port)
mkdir -p "$root/tmp" "$root/archive"
export NORVOSYS="$root" NORVO_REGISTRY="$root/registry" TMPDIR="$root/tmp/" \
       XDG_CONFIG_HOME="$root/xdg-config" XDG_DATA_HOME="$root/xdg-data"
basics="/norvo/Software/norvo Stowgate/Basics"; arclib="/norvo/Software/norvo Stowgate/ArcLibConfig"
"$build/scripts/seed/zo_config_seed" "$basics" ArchiveLibrary text "$build/plugins/folderarchive/zofolderarchive.so" \
  "$basics" TcpListenerPort int "$tcp" "$basics" LogLevel int 1 \
  "$arclib" ArchivePath text "$root/archive" "$arclib" TempPath text "$root/tmp/"
"$build/daemon/zostowgatesrv" --port="$http" --svcmode=true >/dev/null 2>&1 & pid=$!
for i in $(seq 1 100); do python3 -c "import socket; socket.create_connection(('127.0.0.1',$tcp),1)" 2>/dev/null && break; sleep 0.1; done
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
