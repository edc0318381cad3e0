#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (run as root on Debian 12).
set -euo pipefail
packages=(build-essential cmake g++ ccache clang-format libgtest-dev libgmock-dev
          qt6-base-dev qt6-serialport-dev qt6-charts-dev qt6-tools-dev qt6-svg-dev libqt6opengl6-dev
          libgl-dev fonts-dejavu-core xvfb xauth dbus nlohmann-json3-dev libcli11-dev
          libtomlplusplus-dev
          dpkg-dev file lintian help2man appstream man-db
          qt6-translations-l10n
          g++-mingw-w64-x86-64-posix wine64 googletest)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The decimal-separator tests run under a German locale (decimal comma).
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    dpkg-query -W -f='${Status}' locales 2>/dev/null | grep -q "install ok installed" ||
        { apt-get update -qq && apt-get install -y -qq --no-install-recommends locales; }
    localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
