# Sourced by the daemon benchmarks: a throw-away installation (SQLite configuration, the folder archive
# library, log level 1) on free ports. After sourcing: $root, $tcp, $http, $build; start_daemon starts
# zostowgatesrv in the background ($pid) and waits for its TCP port; the installation is removed on exit.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ZO_BUILD_DIR:-$top/build}
root=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; [ -n "$pid" ] && wait "$pid" 2>/dev/null; rm -rf "$root"' EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
tcp=$(free_port); http=$(free_port)
mkdir -p "$root/tmp" "$root/archive"
export NORVOSYS="$root" NORVO_REGISTRY="$root/registry" TMPDIR="$root/tmp/" \
       XDG_CONFIG_HOME="$root/xdg-config" XDG_DATA_HOME="$root/xdg-data"
basics="/norvo/Software/norvo Stowgate/Basics"; arclib="/norvo/Software/norvo Stowgate/ArcLibConfig"
"$build/scripts/seed/zo_config_seed" "$basics" ArchiveLibrary text "$build/plugins/folderarchive/zofolderarchive.so" \
  "$basics" TcpListenerPort int "$tcp" "$basics" LogLevel int 1 \
  "$arclib" ArchivePath text "$root/archive" "$arclib" TempPath text "$root/tmp/"

start_daemon() {
  "$build/daemon/zostowgatesrv" --port="$http" --svcmode=true >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 1 100); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1',$tcp),1)" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "the daemon did not open its port" >&2
  return 1
}
