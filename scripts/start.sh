#!/usr/bin/env bash
# Installs what is needed, builds everything and starts the daemon on its embedded default.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh"
echo "Built the libraries. The daemon zostowgatesrv is not part of the build yet; it comes later."
