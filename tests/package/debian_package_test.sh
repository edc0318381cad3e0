#!/usr/bin/env bash
# Builds the Debian package from a finished build folder and checks it as a packager would:
# Debian's own checker (lintian) reports no error and no warning; the copyright file, the
# changelog, the manual pages and the AppStream metadata are where Debian expects them; the
# package's version is the program's full version. Then it unpacks the package into a temporary
# folder with dpkg -x and runs the installed command-line tool from there, as a user with a fresh
# home; as root it also installs the package into a throwaway dpkg root and purges it again.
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

# The manual pages and the changelog are made with the programs; make sure they are there.
cmake --build "$build" --target package_docs >"$tmp/docs.log" 2>&1 ||
    { cat "$tmp/docs.log"; echo "FAIL: cmake --build --target package_docs"; exit 1; }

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
# libqt6svg6 (the SVG plug-ins that draw the program's picture) is loaded at run time, where
# dpkg-shlibdeps cannot see it.
for package in libqt6core6 libqt6serialport6 libqt6widgets6 libqt6gui6 libqt6svg6 libstdc++6 libc6; do
    grep -qxF "$package" <<<"$names" || fail "Depends lacks $package"
done

# Debian's checker, at its most pedantic: any error or warning fails.
if ! command -v lintian >/dev/null; then
    fail "lintian is not installed (scripts/install-deps.sh installs it)"
else
    lintian_status=0
    lintian --fail-on error,warning -EvIL +pedantic "$deb" >"$tmp/lintian.out" 2>&1 ||
        lintian_status=$?
    echo "lintian -EvIL +pedantic:"
    grep -v 'running with root privileges' "$tmp/lintian.out" | sed 's/^/  /'
    if [ "$lintian_status" -ne 0 ] || grep -q '^[EW]: ' "$tmp/lintian.out"; then
        fail "lintian reports errors or warnings (exit $lintian_status)"
    fi
fi

# Contents: the programs with their manual pages, the desktop entry with its AppStream
# metadata, the copyright file, the changelog, the documentation with the udev example, and no
# system device rules.
metainfo=./usr/share/metainfo/org.example.velsetup.metainfo.xml
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/velsetup ./usr/bin/velsetup-cli ./usr/bin/varnok-sim \
    ./usr/share/man/man1/velsetup.1.gz ./usr/share/man/man1/velsetup-cli.1.gz \
    ./usr/share/man/man1/varnok-sim.1.gz \
    ./usr/share/applications/velsetup.desktop "$metainfo" \
    ./usr/share/doc/velsetup/copyright ./usr/share/doc/velsetup/changelog.gz \
    ./usr/share/doc/velsetup/README.md \
    ./usr/share/doc/velsetup/examples/60-velsetup-serial.rules.example; do
    grep -qxF "$path" <<<"$contents" || fail "package lacks $path"
done
if grep -q '^\./etc/\|^\./lib/udev\|^\./usr/lib/udev' <<<"$contents"; then
    fail "package installs system files: $(grep '^\./etc/\|udev' <<<"$contents" | tr '\n' ' ')"
fi

root=$tmp/root
dpkg -x "$deb" "$root"
bin=$root/usr/bin
doc=$root/usr/share/doc/velsetup

# The copyright file in Debian's machine-readable format, every file under the MIT licence.
head -n 1 "$doc/copyright" | grep -qxF 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright is not in the machine-readable format: $(head -n 1 "$doc/copyright")"
grep -qxF 'Files: *' "$doc/copyright" || fail "copyright does not cover every file (Files: *)"
grep -qxF 'License: MIT' "$doc/copyright" || fail "copyright does not name the MIT licence"

# The package's version is the program's full version and the changelog's newest entry.
package_version=$(dpkg-deb -f "$deb" Version)
program_version=$(env -i PATH=/usr/bin:/bin HOME="$tmp" "$bin/velsetup-cli" --version 2>/dev/null |
    sed -n 's/^Velsetup //p')
[ "$package_version" = "$program_version" ] ||
    fail "package version '$package_version', program version '$program_version'"
zcat "$doc/changelog.gz" >"$tmp/changelog"
changelog_version=$(dpkg-parsechangelog -l "$tmp/changelog" -SVersion)
[ "$changelog_version" = "$package_version" ] ||
    fail "changelog's newest entry is '$changelog_version', the package '$package_version'"

# Each manual page names its program (the whatis line man -k lists) and is readable by man.
for program in velsetup velsetup-cli varnok-sim; do
    page=$root/usr/share/man/man1/$program.1.gz
    whatis=$(zcat "$page" | sed -n '/^\.SH NAME/{n;s/\\//g;p;q}')
    [[ $whatis == "$program - "?* ]] || fail "$program.1: NAME line is '$whatis'"
    man_text=$(MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$page" 2>&1) || fail "man -l $program.1 fails"
    grep -q "^SEE ALSO" <<<"$man_text" || fail "$program.1 has no SEE ALSO section"
done

# The AppStream metadata is valid and names the package's desktop entry.
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$root/$metainfo" >"$tmp/appstream.out" 2>&1 ||
        { cat "$tmp/appstream.out"; fail "appstreamcli validate rejects $metainfo"; }
else
    fail "appstreamcli is not installed (scripts/install-deps.sh installs appstream)"
fi
grep -qF '<launchable type="desktop-id">velsetup.desktop</launchable>' "$root/$metainfo" ||
    fail "$metainfo does not name velsetup.desktop"
grep -qF "<release version=\"$package_version\"" "$root/$metainfo" ||
    fail "$metainfo has no release $package_version"

# Installed into a throwaway dpkg root and purged again, the package leaves nothing behind.
if [ "$(id -u)" -eq 0 ]; then
    droot=$tmp/dpkg-root
    mkdir -p "$droot/var/lib/dpkg/info" "$droot/var/lib/dpkg/updates"
    touch "$droot/var/lib/dpkg/status" "$droot/var/lib/dpkg/available"
    find "$droot" | sort >"$tmp/before"
    if dpkg --root="$droot" --force-depends -i "$deb" >"$tmp/dpkg.log" 2>&1; then
        [ -f "$droot/usr/share/doc/velsetup/copyright" ] || fail "dpkg --root installed no copyright file"
        dpkg --root="$droot" --purge velsetup >>"$tmp/dpkg.log" 2>&1 ||
            { cat "$tmp/dpkg.log"; fail "dpkg --purge velsetup fails"; }
        find "$droot" | sort | grep -v "^$droot/var/lib/dpkg" >"$tmp/after" || true
        left=$(comm -13 <(grep -v "^$droot/var/lib/dpkg" "$tmp/before") "$tmp/after")
        [ -z "$left" ] || fail "purge leaves behind: $(tr '\n' ' ' <<<"$left")"
        [ -n "$left" ] || echo "installed into a throwaway dpkg root and purged: nothing left"
    else
        cat "$tmp/dpkg.log"
        fail "dpkg --root -i fails"
    fi
else
    echo "not root: install and purge in a throwaway dpkg root skipped"
fi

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
