#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test; exits non-zero on any failure.
# The PostgreSQL cases run against a throw-away cluster started here and always stopped afterwards.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZO_BUILD_DIR:-$top/build}
# A CI run builds without debug information: nobody debugs that build, and it compiles and links faster.
if [ "${CI:-}" = true ]; then
  "$top/scripts/build.sh" -DZO_DEBUG_INFO=OFF
else
  "$top/scripts/build.sh"
fi
# The tests' python3 is Debian's, whose modules scripts/packages.txt installs (PIL, pefile), whatever
# else comes first in PATH: a version manager's shim there costs about a second per run of python3.
mkdir -p "$build/debian-python"
ln -sfn /usr/bin/python3 "$build/debian-python/python3"
export PATH="$build/debian-python:$PATH"

cluster_env=$("$top/scripts/pg-cluster.sh" start)
eval "$cluster_env"
trap '"$top/scripts/pg-cluster.sh" stop "$ZO_PG_CLUSTER_DIR"' EXIT
export ZO_REQUIRE_PG=1

# A sanitizer build (-DZO_SANITIZE=ON): faults take their ordinary course, since tests cause some on
# purpose and check how the process or its child ends; every other undefined behaviour ends the process;
# leaks of system libraries that keep their data until the process ends are left out.
if grep -q '^ZO_SANITIZE:BOOL=ON$' "$build/CMakeCache.txt"; then
  export ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=$top/tests/ubsan.supp
  export LSAN_OPTIONS=suppressions=$top/tests/lsan.supp
fi

cd "$build"
rc=0
# Many tests spend most of their time waiting for a daemon, a child process or a client: one test more
# than there are cores keeps the cores busier.
ctest --output-on-failure -j "$(($(nproc) + 1))" --timeout 600 || rc=$?
# The fuzz targets, built with clang in a folder of their own and run briefly on their seeds
# (scripts/fuzz.sh); ZO_SKIP_FUZZ=1 leaves them out.
if [ "${ZO_SKIP_FUZZ:-0}" != 1 ]; then
  ZO_FUZZ_BUILD_DIR=${ZO_FUZZ_BUILD_DIR:-$build-fuzz} "$top/scripts/fuzz.sh" || rc=1
fi
exit $rc
