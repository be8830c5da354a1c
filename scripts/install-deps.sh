#!/bin/sh
# Installs every Debian package that building, testing, the examples and the
# windows need, and generates the decimal-comma locale (de_DE.UTF-8) that the
# number conversion tests run under. Safe to run again: it only calls apt-get
# and locale-gen when something is missing.
set -eu

PACKAGES="
g++ cmake ninja-build pkg-config
qt6-base-dev qt6-svg-dev libjpeg-dev
libgtest-dev libgmock-dev libbenchmark-dev
libcli11-dev nlohmann-json3-dev libssl-dev
xvfb xauth fonts-liberation imagemagick poppler-utils
clang clang-format libclang-rt-14-dev
emf2svg libwmf-bin python3 python3-biopython python3-dendropy iqtree r-cran-ape indelible
zlib1g-dev libdeflate-dev libeigen3-dev
locales snakemake
fasttree raxml r-cran-phangorn paml
pybind11-dev python3-dev python3-pytest python3-numpy python3-venv python3-pip
"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

missing=""
for p in $PACKAGES; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    case "$status" in
        *"install ok installed"*) ;;
        *) missing="$missing $p" ;;
    esac
done

if [ -n "$missing" ]; then
    echo "Installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    # shellcheck disable=SC2086
    $SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi

# locale -a spells it de_DE.utf8. Enabled in /etc/locale.gen, so that a later
# locale-gen keeps it.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\{0,1\}8'; then
    echo "Generating the locale de_DE.UTF-8"
    if grep -q '^# *de_DE\.UTF-8 UTF-8' /etc/locale.gen; then
        $SUDO sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    elif ! grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen; then
        echo "de_DE.UTF-8 UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
    fi
    $SUDO locale-gen >/dev/null
fi
