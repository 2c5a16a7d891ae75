#!/usr/bin/env bash
# Runs a command while busy loops keep the processor cores occupied, as CI machines often are: a test
# that waits for a moment instead of for its event, or leans on a resource the machine shares, fails
# here long before it fails on CI. Exits with the command's exit code.
#   scripts/under-load.sh LOOPS COMMAND [ARGUMENT...]
#   e.g. scripts/under-load.sh 6 build/tests/daemon/zo_daemon_tests --gtest_filter='TServerThread*' --gtest_repeat=40
#        scripts/under-load.sh 6 scripts/test.sh
set -euo pipefail
[ $# -ge 2 ] || { sed -n '2,7p' "$0" >&2; exit 2; }
loops=$1
shift
pids=()
stop_loops() { [ ${#pids[@]} -eq 0 ] || kill "${pids[@]}" 2>/dev/null || true; }
trap stop_loops EXIT
for _ in $(seq "$loops"); do
  (while :; do :; done) &
  pids+=($!)
done
rc=0
"$@" || rc=$?
exit $rc
