#!/bin/sh
# Installs what is missing, builds, and runs every test.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
sh scripts/build.sh build
cd build
ctest --output-on-failure --parallel "$(nproc)" --timeout 1800
