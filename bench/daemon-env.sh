# Sourced by the daemon benchmarks: a throw-away installation (SQLite configuration, the folder archive
# library, log level 1, its own instance id: the TCP port) on free ports. After sourcing: $root, $tcp, $http, $build,
# $driver; start_daemon starts zostowgatesrv in the background ($pid) and waits for its TCP port,
# stop_daemon stops it; start_ceiling MODE ARGS... starts a ceiling server of zo_load_driver ($ceiling
# is its port), stop_ceiling stops it. Everything started is stopped and the installation removed on exit.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ZO_BUILD_DIR:-$top/build}
driver=$build/bench/zo_load_driver
root=$(mktemp -d)
pid=
ceiling_pid=
cleanup() {
  stop_ceiling
  stop_daemon
  rm -rf "$root"
}
trap cleanup EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
tcp=$(free_port); http=$(free_port)
mkdir -p "$root/tmp" "$root/archive" "$root/sink"
export NORVOSYS="$root" NORVO_REGISTRY="$root/registry" TMPDIR="$root/tmp/" \
       XDG_CONFIG_HOME="$root/xdg-config" XDG_DATA_HOME="$root/xdg-data"
basics="/norvo/Software/norvo Stowgate/Basics"; arclib="/norvo/Software/norvo Stowgate/ArcLibConfig"
"$build/scripts/seed/zo_config_seed" "$basics" ArchiveLibrary text "$build/plugins/folderarchive/zofolderarchive.so" \
  "$basics" TcpListenerPort int "$tcp" "$basics" LogLevel int 1 \
  "$arclib" ArchivePath text "$root/archive" "$arclib" TempPath text "$root/tmp/"

start_daemon() {
  "$build/daemon/zostowgatesrv" --port="$http" --svcmode=true --instanceid="$tcp" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 1 100); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1',$tcp),1)" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "the daemon did not open its port" >&2
  return 1
}

stop_daemon() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; fi
  pid=
}

start_ceiling() {
  rm -f "$root/ceiling.in" "$root/ceiling.port"
  mkfifo "$root/ceiling.in"
  "$driver" "$@" < "$root/ceiling.in" > "$root/ceiling.port" &
  ceiling_pid=$!
  exec 7> "$root/ceiling.in"  # the server runs while this end is open
  for _ in $(seq 1 100); do
    ceiling=$(head -n 1 "$root/ceiling.port" 2>/dev/null || true)
    [ -n "$ceiling" ] && return 0
    sleep 0.05
  done
  echo "the ceiling server did not start" >&2
  return 1
}

stop_ceiling() {
  if [ -n "$ceiling_pid" ]; then exec 7>&-; wait "$ceiling_pid" 2>/dev/null; fi
  ceiling_pid=
}

# median N... : the median of the numbers given.
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }
# ratio A B : A / B with two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }
