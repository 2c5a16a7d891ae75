#!/usr/bin/env bash
# Starts a throw-away daemon (folder archive library, free ports) and drives its TCP port: ALIVE at
# concurrency 1, 16 and 64, QUERYEXT through the folder archive, then the minimal baseline server.
#   bench/load.sh [SECONDS]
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
for i in $(seq 1 20); do  # a small archive for the query
  d=$(printf '%032x' "$i"); mkdir -p "$root/archive/$d"; printf 'IDXCUSTOMER=%d\nIDXTITLE=Invoice %d\n' $((i % 4)) "$i" > "$root/archive/$d/document.txt"
done
ulimit -n "$(ulimit -Hn)"
"$build/daemon/zostowgatesrv" --port="$http" --svcmode=true >/dev/null 2>&1 & pid=$!
for i in $(seq 1 100); do python3 -c "import socket; socket.create_connection(('127.0.0.1',$tcp),1)" 2>/dev/null && break; sleep 0.1; done
"$build/bench/zo_load_driver" "$tcp" "<ALIVE><></ALIVE>" "$seconds" 1 16 64
"$build/bench/zo_load_driver" "$tcp" "<QUERYEXT><ASSQ=customer=1><MAXHITS=100></QUERYEXT>" "$seconds" 1 16 64
"$build/bench/zo_load_driver" --baseline "$seconds" 1 16 64
