#!/usr/bin/env bash
# Builds the Debian package from a finished build folder, unpacks it into a temporary folder with
# dpkg -x and runs the installed command-line tool from there, as a user with a fresh home.
# Usage: debian_package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The package, built into the temporary folder (its staging tree too).
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log"; echo "FAIL: cpack -G DEB"; exit 1; }
debs=("$tmp"/out/velsetup_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: no velsetup_*.deb built"; exit 1; }
deb=${debs[0]}
echo "package: $(basename "$deb")"

# Dependencies found by dpkg-shlibdeps: the Qt 6 runtime and the C++ runtime.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
names=$(sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends")
for package in libqt6core6 libqt6serialport6 libqt6widgets6 libqt6gui6 libstdc++6 libc6; do
    grep -qxF "$package" <<<"$names" || fail "Depends lacks $package"
done

# Contents: the programs, the desktop entry, the documentation with the udev example, and no
# system device rules.
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/velsetup ./usr/bin/velsetup-cli ./usr/bin/varnok-sim \
    ./usr/share/applications/velsetup.desktop ./usr/share/doc/velsetup/README.md \
    ./usr/share/doc/velsetup/examples/60-velsetup-serial.rules.example; do
    grep -qxF "$path" <<<"$contents" || fail "package lacks $path"
done
if grep -q '^\./etc/\|^\./lib/udev\|^\./usr/lib/udev' <<<"$contents"; then
    fail "package installs system files: $(grep '^\./etc/\|udev' <<<"$contents" | tr '\n' ' ')"
fi

root=$tmp/root
dpkg -x "$deb" "$root"
bin=$root/usr/bin

# Nothing points back into the build folder: no run path, and every library resolves.
for program in velsetup velsetup-cli varnok-sim; do
    if readelf -d "$bin/$program" | grep -qE 'RPATH|RUNPATH'; then
        fail "$program keeps a run path: $(readelf -d "$bin/$program" | grep -E 'RPATH|RUNPATH')"
    fi
    if ldd "$bin/$program" | grep -q 'not found'; then
        fail "$program has unresolved libraries: $(ldd "$bin/$program" | grep 'not found')"
    fi
done

# Run as a user with a fresh home, from a working folder outside the build folder.
home=$tmp/home
work=$tmp/work
mkdir -p "$home" "$work"
run() {
    (cd "$work" && env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 "$bin/velsetup-cli" "$@")
}

if run --help 2>&1 | grep -q -- '--version'; then
    version=$(run --version) || fail "velsetup-cli --version exits $?"
    [[ $version == "Velsetup "* ]] || fail "velsetup-cli --version prints '$version'"
    echo "--version: $version"
else
    # The tool does not offer --version yet: its help must at least run from the package.
    run --help >/dev/null || fail "velsetup-cli --help exits $?"
fi

if ! run --simulate read >"$tmp/read.out" 2>"$tmp/read.err"; then
    fail "velsetup-cli --simulate read failed"
    cat "$tmp/read.out" "$tmp/read.err"
fi
grep -q '^error:' "$tmp/read.err" && fail "read reports: $(grep '^error:' "$tmp/read.err")"

# The installed program keeps its setup log in the user's state folder, never beside itself.
log="$home/.local/state/velsetup/Setup Log Files/ReadSettings.log"
[ -s "$log" ] || fail "no setup log at $log"
if [ -n "$(find "$root" -name 'Setup Log Files' -o -name '*.log')" ]; then
    fail "files written into the installed tree: $(find "$root" -name 'Setup Log Files' -o -name '*.log')"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "package checks passed"
