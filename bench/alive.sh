#!/usr/bin/env bash
# ALIVE at 16 connections: the daemon against a pre-started thread-pool server giving the same fixed
# reply (zo_load_driver serve-fixed), alternately, ROUNDS times SECONDS each; medians and their ratio.
# Every reply is checked; wrong or missing ones are counted as failures.
#   bench/alive.sh [SECONDS] [ROUNDS] [CONNECTIONS]
set -euo pipefail
seconds=${1:-3}; rounds=${2:-5}; connections=${3:-16}
source "$(dirname "$0")/daemon-env.sh"
ulimit -n "$(ulimit -Hn)"
start_daemon
start_ceiling serve-fixed
daemon_rates=(); pool_rates=(); failures=0
for round in $(seq 1 "$rounds"); do
  read -r rate failed < <("$driver" alive "$tcp" "$seconds" "$connections"); daemon_rates+=("$rate"); failures=$((failures + failed))
  read -r rate failed < <("$driver" alive "$ceiling" "$seconds" "$connections"); pool_rates+=("$rate"); failures=$((failures + failed))
  echo "round $round: daemon ${daemon_rates[-1]}/s, ceiling ${pool_rates[-1]}/s"
done
d=$(median "${daemon_rates[@]}"); c=$(median "${pool_rates[@]}")
echo "ALIVE x$connections: daemon $d replies/s, ceiling $c replies/s, ratio $(ratio "$d" "$c"), failures $failures ($(nproc) cores)"
