#!/usr/bin/env bash
# Installs what is missing, builds, and starts the tool on its built-in simulated unit. On a
# machine with no display the window cannot open: the command-line tool shows the simulated unit
# instead (a read, its settings when the show command exists, a few seconds of live data).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}
cli="$build/velsetup-cli"

no_display() {
    [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]
}

if [ -x "$build/velsetup" ] && ! no_display; then
    set +e
    "$build/velsetup" --simulate "$@"
    code=$?
    set -e
    # 134: Qt aborted for want of a display; anything else is the window's own ending.
    [ "$code" -ne 134 ] && exit "$code"
fi

echo "info: no display: running the command-line tool on the simulated unit instead" >&2
echo "info: $cli --simulate read" >&2
"$cli" --simulate read
if "$cli" help show >/dev/null 2>&1; then
    echo "info: $cli --simulate show" >&2
    "$cli" --simulate show
fi
echo "info: $cli --simulate live --seconds 3" >&2
exec "$cli" --simulate live --seconds 3
