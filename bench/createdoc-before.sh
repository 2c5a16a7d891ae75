#!/usr/bin/env bash
# CREATEDOCEXT of 1 MB through the daemon of this build against the daemon of another build (the code before
# a change), both running side by side with their own installations: ROUNDS runs of SECONDS on each in
# turn, medians of docs/s and their ratio (this build / the other).
#   bench/createdoc-before.sh BEFORE_BUILD [FORM (hash|mime)] [ROUNDS] [SECONDS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
now=${ZO_BUILD_DIR:-$top/build}
before=$1; form=${2:-hash}; rounds=${3:-10}; seconds=${4:-2}
roots=(); pids=(); locks=()
# The daemons are started in a subshell (start's output is read), so they are not this shell's children:
# each is waited for by its pid until it has ended.
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done; done
  rm -rf "${roots[@]}"
  for lock in "${locks[@]}"; do rm -f "$lock"; done
}
trap cleanup EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
start() {  # BUILD: starts its daemon on a fresh installation; prints its TCP port, root and pid
  local build=$1 root tcp http
  root=$(mktemp -d); tcp=$(free_port); http=$(free_port)
  mkdir -p "$root/tmp" "$root/archive"
  local -a env=(NORVOSYS="$root" NORVO_REGISTRY="$root/registry" TMPDIR="$root/tmp/" XDG_CONFIG_HOME="$root/xdg-config"
                XDG_DATA_HOME="$root/xdg-data")
  local basics="/norvo/Software/norvo Stowgate/Basics" arclib="/norvo/Software/norvo Stowgate/ArcLibConfig"
  env "${env[@]}" "$build/scripts/seed/zo_config_seed" "$basics" ArchiveLibrary text \
    "$build/plugins/folderarchive/zofolderarchive.so" "$basics" TcpListenerPort int "$tcp" "$basics" LogLevel int 1 \
    "$arclib" ArchivePath text "$root/archive" "$arclib" TempPath text "$root/tmp/"
  env "${env[@]}" "$build/daemon/zostowgatesrv" --port="$http" --svcmode=true --instanceid="$tcp" >/dev/null 2>&1 &
  local pid=$!
  for _ in $(seq 1 100); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1',$tcp),1)" 2>/dev/null && break
    sleep 0.1
  done
  echo "$tcp $root $pid"
}
started() {  # TCP ROOT PID: what cleanup stops and removes
  pids+=("$3"); roots+=("$2"); locks+=("/run/norvo/zostowgatesrv-$1.lock")
}
read -r tcpNow rootNow pidNow < <(start "$now")
started "$tcpNow" "$rootNow" "$pidNow"
read -r tcpBefore rootBefore pidBefore < <(start "$before")
started "$tcpBefore" "$rootBefore" "$pidBefore"
driver=$now/bench/zo_load_driver
rates_now=(); rates_before=(); failures=0
# What a run archived is let go of, not removed: as in documents.sh, removed files would tax the creates of
# the runs after them (this machine's ext4 has no journal).
let_go() { find "$1/archive" -type f -size +0 -exec truncate -s 0 {} +; }
for _ in $(seq 1 "$rounds"); do
  read -r rate failed < <("$driver" createdoc "$tcpNow" 1048576 "$form" "$seconds"); rates_now+=("$rate")
  failures=$((failures + failed)); let_go "$rootNow"
  read -r rate failed < <("$driver" createdoc "$tcpBefore" 1048576 "$form" "$seconds"); rates_before+=("$rate")
  failures=$((failures + failed)); let_go "$rootBefore"
done
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2)}'; }
n=$(median "${rates_now[@]}"); b=$(median "${rates_before[@]}")
echo "CREATEDOCEXT 1 MB ($form): this build $n docs/s, the build before $b docs/s, ratio $(awk -v x="$n" -v y="$b" 'BEGIN {printf "%.2f", x / y}'), failures $failures"
