#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test; exits non-zero on any failure.
# The PostgreSQL cases run against a throw-away cluster started here and always stopped afterwards.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZO_BUILD_DIR:-$top/build}
"$top/scripts/build.sh"

cluster_env=$("$top/scripts/pg-cluster.sh" start)
eval "$cluster_env"
trap '"$top/scripts/pg-cluster.sh" stop "$ZO_PG_CLUSTER_DIR"' EXIT
export ZO_REQUIRE_PG=1

cd "$build"
rc=0
ctest --output-on-failure -j "$(nproc)" --timeout 600 || rc=$?
# The fuzz targets, built with clang in a folder of their own and run briefly on their seeds
# (scripts/fuzz.sh); ZO_SKIP_FUZZ=1 leaves them out.
if [ "${ZO_SKIP_FUZZ:-0}" != 1 ]; then
  ZO_FUZZ_BUILD_DIR=${ZO_FUZZ_BUILD_DIR:-$build-fuzz} "$top/scripts/fuzz.sh" || rc=1
fi
exit $rc
