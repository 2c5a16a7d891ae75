#!/usr/bin/env bash
# Configures and builds the project into build/ (or $ZO_BUILD_DIR). Extra arguments go to cmake.
#   ZO_BUILD_TARGET  the target to build (default: all of them, tests included)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZO_BUILD_DIR:-$top/build}
"$top/scripts/setup.sh"
cmake -S "$top" -B "$build" -G Ninja "$@" >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${ZO_BUILD_TARGET:-all}"
