#!/usr/bin/env bash
# Installs what is missing, builds, and starts the tool on its built-in simulated unit.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}
if [ -x "$build/velsetup" ]; then
    exec "$build/velsetup" --simulate "$@"
fi
exec "$build/velsetup-cli" --simulate read "$@"
