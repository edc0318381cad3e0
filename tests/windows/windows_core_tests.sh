#!/usr/bin/env bash
# Cross-builds the core, the simulated unit and the core tests for Windows with mingw-w64 (in a
# sub-build of BUILD_DIR), then runs the tests under Wine on this machine, headless.
# Usage: windows_core_tests.sh SOURCE_DIR BUILD_DIR [GTEST_FILTER]
set -euo pipefail
source_dir=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)/windows
# Tests whose fixtures exist only on Linux (/dev/zero, /proc/self/mem, symbolic links, POSIX
# permission bits, the system's words for reading a folder) are left to the Linux run.
posix_only=(
    'Cases/ImageFileLoad.RefusesWithAMessage/AFolder'
    'Cases/ImageFileLoad.RefusesWithAMessage/AnEndlessDevice'
    'ConfigFileTest.ALinkPlantedAtATemporaryNameIsNeverFollowed'
    'ConfigFileTest.AnEndlessLineEndsTheReadAtTheLineLimit'
    'ConfigFileTest.ReplacingAFileKeepsItsPermissions'
    'GyroCalFileTest.AFileThatFailsToReadCannotBeOpened'
    'GyroCalFileTest.AnEndlessLineIsRefusedAtTheLineLimit'
    'LineReaderTest.AFolderIsAReadErrorNotACrash'
    'SmallFileTest.ReadsAtMostOneByteMoreThanAsked'
    'SplitFileOnDiskTest.AFileThatFailsToReadIsReportedNotACrash'
    'SplitFileOnDiskTest.AnEndlessLineIsRefusedAtTheLineLimit'
    'ToolCommandsTest.DecodeStreamReportsAReadErrorInsteadOfAborting'
    # Two writers of one results file at once: under Wine the lock and the unchanged-check do
    # not hold (sections are lost); this is left to a real Windows machine, not passed here.
    'ResultsFileConcurrencyTest.TwoWritersAtOnceNeverLoseASection'
)
default_filter="*-$(IFS=:; echo "${posix_only[*]}")"
filter=${3:-$default_filter}
wine=${WINE64:-/usr/lib/wine/wine64}
wineserver=${WINESERVER:-/usr/lib/wine/wineserver}
googletest=${GOOGLETEST_SOURCE:-/usr/src/googletest}

for tool in x86_64-w64-mingw32-g++-posix "$wine"; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/install-deps.sh)"; exit 1; }
done
[ -f "$googletest/CMakeLists.txt" ] || { echo "FAIL: no GoogleTest sources in $googletest"; exit 1; }

cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64-x86_64.cmake" \
    -DVELSETUP_CORE_ONLY=ON -DVELSETUP_GTEST_SOURCE="$googletest" >"$build.configure.log" 2>&1 ||
    { cat "$build.configure.log"; echo "FAIL: configuring the Windows build"; exit 1; }
cmake --build "$build" --target core_tests -j"$(nproc)"

# A Wine prefix of its own in a temporary folder: no display, no first-start dialogs, no
# debugging noise, and nothing left in the user's home.
prefix=$(mktemp -d)
cleanup() {
    WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null || true
    rm -rf "$prefix"
}
trap cleanup EXIT
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY
# The first start creates the prefix; its own chatter is not the tests' output.
"$wine" cmd /c exit >/dev/null 2>&1 || true
"$wine" "$build/core_tests.exe" --gtest_filter="$filter" --gtest_color=no
