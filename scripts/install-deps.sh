#!/bin/sh
# Installs every Debian package that building, testing, the examples and the
# windows need. Safe to run again: it only calls apt-get when something is missing.
set -eu

PACKAGES="
g++ cmake ninja-build pkg-config
qt6-base-dev qt6-svg-dev libjpeg-dev
libgtest-dev libgmock-dev libbenchmark-dev
xvfb xauth fonts-liberation imagemagick poppler-utils
clang libclang-rt-14-dev
emf2svg libwmf-bin python3 python3-biopython python3-dendropy iqtree
"

missing=""
for p in $PACKAGES; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    case "$status" in
        *"install ok installed"*) ;;
        *) missing="$missing $p" ;;
    esac
done

if [ -z "$missing" ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
