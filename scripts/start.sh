#!/usr/bin/env bash
# Installs what is needed, builds what the demo runs (the daemon, its stamp helper, the seeding tool and the
# folder archive library; no test), lays out a demo installation under demo/ of the checkout
# (registry folder, SQLite configuration with the folder archive library, 127.0.0.1 trusted, the status
# page's public files, an instance token file only its owner may read) and starts the daemon in the
# foreground: tagged requests on TCP 5001, status and administration on HTTP 4470, log lines on the
# console. Ctrl-C stops it in order.
#
# A run for an instance id that a process already serves changes nothing and ends with the daemon's line
# that names the holder (exit code 3); one that cannot begin ends with the daemon's line and code (2), also
# where the lock file root must give this user cannot be had (no sudo). On an existing demo only what is
# missing is laid out: the values its configuration tree holds and its token file are kept.
#
#   ZO_DEMO_DIR     the demo installation (default demo/ of the checkout)
#   ZO_TCP_PORT     the port of tagged requests (default 5001), written only to a tree without one
#   ZO_HTTP_PORT    the port of the status page and administration (default 4470)
#   ZO_INSTANCE_ID  the instance id (default 0)
set -euo pipefail
top=$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)
build=${ZO_BUILD_DIR:-$top/build}
tcp_port=${ZO_TCP_PORT:-5001}
http_port=${ZO_HTTP_PORT:-4470}
instance=${ZO_INSTANCE_ID:-0}
ZO_BUILD_TARGET=zo_runtime "$top/scripts/build.sh"
daemon="$build/daemon/zostowgatesrv"
seed="$build/scripts/seed/zo_config_seed"

demo=${ZO_DEMO_DIR:-$top/demo}
export NORVOSYS="$demo" NORVO_REGISTRY="$demo/registry" TMPDIR="$demo/tmp/" \
       XDG_CONFIG_HOME="$demo/xdg-config" XDG_DATA_HOME="$demo/xdg-data"

# Whether the id is free, before anything of the demo is touched: the daemon's own check, which names the
# holder of an id in use (exit code 3) or why it cannot start (exit code 2: this user may not take the id's
# lock, or any other failure, such as of the configuration).
check=0
said=$("$daemon" --instanceid="$instance" --checkinstance=true 2>&1 >/dev/null) || check=$?
lock="/run/norvo/zostowgatesrv-$instance.lock"
if [ "$check" -eq 2 ] && [ "$(id -u)" -ne 0 ] && [ ! -O "$lock" ]; then
  # Only root writes in /run/norvo: it gives this user the id's lock file, made where there is none and an
  # existing one given in place, never replaced, so a daemon that holds it keeps the id (the check below then
  # names it). A user with a lock file of its own, or root, failed for another reason, which the check says.
  if ! command -v sudo >/dev/null 2>&1; then
    printf '%s\n' "$said" >&2
    echo "start: sudo is not installed: root runs what the line above names, then start.sh again" >&2
    exit "$check"
  fi
  echo "start: giving $lock to $(id -un) (sudo)"
  if ! sudo install -d -m 755 /run/norvo ||
    ! sudo sh -c 'umask 077 && touch -- "$1" && chown -- "$2" "$1"' start "$lock" "$(id -u):$(id -g)"; then
    printf '%s\n' "$said" >&2
    exit "$check"
  fi
  check=0
  said=$("$daemon" --instanceid="$instance" --checkinstance=true 2>&1 >/dev/null) || check=$?
fi
# What the last check said, once.
[ -z "$said" ] || printf '%s\n' "$said" >&2
[ "$check" -eq 0 ] || exit "$check"

mkdir -p "$demo/tmp" "$demo/archive" "$demo/cfg" "$demo/sys/pub" "$demo/registry"
basics="/norvo/Software/norvo Stowgate/Basics"
arclib="/norvo/Software/norvo Stowgate/ArcLibConfig"
# --keep: a value the tree holds (an earlier run's, or one the operator wrote since) stays as it is.
"$seed" --keep \
  "$basics" ArchiveLibrary text "$build/plugins/folderarchive/zofolderarchive.so" \
  "$basics" TcpListenerPort int "$tcp_port" \
  "$basics" TrustedIpList text 127.0.0.1 \
  "$arclib" ArchivePath text "$demo/archive" \
  "$arclib" TempPath text "$demo/tmp/"
stored_port=$("$seed" --get "$basics" TcpListenerPort)
if [ -n "${ZO_TCP_PORT:-}" ] && [ "$ZO_TCP_PORT" != "$stored_port" ]; then
  echo "start: TcpListenerPort stays $stored_port, the demo's value; to change it:" \
    "NORVOSYS=$demo NORVO_REGISTRY=$demo/registry $seed \"$basics\" TcpListenerPort int $ZO_TCP_PORT"
fi
# The public web root (/pub/): the status page's style sheet and its image, as the checkout has them.
install -m 644 "$top"/daemon/pub/* "$demo/sys/pub/"
# The instance token (AuthCode of the administration requests) is made once and read from its file, so it
# never shows in the process's argument list.
token="$demo/cfg/zostowgatesrv-$instance.token"
if [ ! -s "$token" ]; then
  (umask 077 && openssl rand -hex 16 > "$token")
fi
chmod 600 "$token"
echo "demo installation in $demo; instance $instance, TCP $stored_port, HTTP http://127.0.0.1:$http_port/" \
  "(Ctrl-C stops); token in $token"
exec "$daemon" --port="$http_port" --instanceid="$instance" --instancetokenfile="$token"
