#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for the tests.
#
#   pg-cluster.sh start        starts a cluster in a new temp folder on a free 127.0.0.1 port, creates
#                              the database "zotest" and prints the export lines for ZO_TEST_PG and
#                              ZO_PG_CLUSTER_DIR on stdout (use: eval "$(scripts/pg-cluster.sh start)")
#   pg-cluster.sh env [DIR]    prints the same export lines again for a running cluster
#   pg-cluster.sh stop [DIR]   stops the cluster and removes its folder
#   pg-cluster.sh halt DIR     stops the server and keeps the cluster (tests of a database that is down)
#   pg-cluster.sh resume DIR   starts a halted server again on its port
#
# DIR defaults to $ZO_PG_CLUSTER_DIR. Trust authentication, reachable on 127.0.0.1 and on a socket in
# the folder only. PostgreSQL refuses to run as root, so as root the server runs as "postgres".
set -euo pipefail

die() { echo "pg-cluster: $*" >&2; exit 1; }

find_bin() {
  local dir
  dir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
  [ -n "$dir" ] && [ -x "$dir/initdb" ] && [ -x "$dir/pg_ctl" ] ||
    die "no PostgreSQL server found under /usr/lib/postgresql (install the postgresql package)"
  echo "$dir"
}

# Runs a command as the cluster's owner: "postgres" when we are root, ourselves otherwise.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

print_env() {
  local dir=$1
  [ -f "$dir/port" ] || die "no cluster in $dir"
  local port
  port=$(cat "$dir/port")
  echo "export ZO_PG_CLUSTER_DIR='$dir'"
  echo "export ZO_TEST_PG='Provider=PostgreSQL;Host=127.0.0.1;Port=$port;Database=zotest;User ID=postgres'"
}

start_server() {
  local bin=$1 dir=$2 port=$3
  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" \
    start >/dev/null
}

cluster_dir() {
  local dir=$1
  [ -n "$dir" ] || die "no cluster folder given"
  case "$dir" in */zo-pg.*) ;; *) die "$dir is not a cluster folder made by this script" ;; esac
  [ -f "$dir/port" ] || die "no cluster in $dir"
}

cmd_halt() {
  cluster_dir "$1"
  as_owner "$(find_bin)/pg_ctl" -D "$1/data" -m fast -w -t 30 stop >/dev/null
}

cmd_resume() {
  cluster_dir "$1"
  start_server "$(find_bin)" "$1" "$(cat "$1/port")"
}

cmd_start() {
  local bin dir port
  bin=$(find_bin)
  dir=$(mktemp -d "${TMPDIR:-/tmp}/zo-pg.XXXXXX")
  # From here on a failure removes what was made.
  trap 'as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true; rm -rf "$dir"' ERR
  if [ "$(id -u)" -eq 0 ]; then
    id postgres >/dev/null 2>&1 || die "user postgres missing (install the postgresql package)"
    chown postgres: "$dir"
  fi
  chmod 700 "$dir"
  as_owner "$bin/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --locale=C >"$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log" >&2; false; }
  # Trust only on the folder's socket and on 127.0.0.1.
  printf 'local all all trust\nhost all all 127.0.0.1/32 trust\n' | as_owner tee "$dir/data/pg_hba.conf" >/dev/null

  local tries
  for tries in 1 2 3 4 5; do
    port=$(free_port)
    if start_server "$bin" "$dir" "$port"; then
      break
    fi
    port=""
    echo "pg-cluster: start on port failed (try $tries); server log:" >&2
    tail -n 20 "$dir/server.log" >&2 || true
  done
  [ -n "$port" ] || { false; }
  echo "$port" | as_owner tee "$dir/port" >/dev/null

  local waited=0
  until "$bin/pg_isready" -q -h 127.0.0.1 -p "$port" -U postgres; do
    waited=$((waited + 1))
    [ $waited -le 60 ] || { echo "pg-cluster: server on port $port not ready after 30 s" >&2; false; }
    sleep 0.5
  done
  "$bin/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" -U postgres -d postgres \
    -c 'CREATE DATABASE zotest' >/dev/null
  trap - ERR
  echo "pg-cluster: running in $dir on 127.0.0.1:$port" >&2
  print_env "$dir"
}

cmd_stop() {
  local dir=$1 bin
  [ -n "$dir" ] || die "stop: no cluster folder given and ZO_PG_CLUSTER_DIR unset"
  case "$dir" in */zo-pg.*) ;; *) die "stop: $dir is not a cluster folder made by this script" ;; esac
  [ -d "$dir" ] || return 0
  bin=$(find_bin)
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 30 stop >/dev/null 2>&1 ||
      as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 ||
      echo "pg-cluster: could not stop the server in $dir" >&2
  fi
  rm -rf "$dir"
}

case "${1:-}" in
  start) cmd_start ;;
  stop) cmd_stop "${2:-${ZO_PG_CLUSTER_DIR:-}}" ;;
  env) print_env "${2:-${ZO_PG_CLUSTER_DIR:-}}" ;;
  halt) cmd_halt "${2:-}" ;;
  resume) cmd_resume "${2:-}" ;;
  *) die "usage: $0 start|stop [DIR]|env [DIR]|halt DIR|resume DIR" ;;
esac
