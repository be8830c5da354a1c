#!/bin/sh
# Configures and builds Vantor into build/ (or the directory given).
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
shift 2>/dev/null || true
GENERATOR=""
if command -v ninja >/dev/null 2>&1; then
    GENERATOR="-G Ninja"
fi
# shellcheck disable=SC2086
cmake -S . -B "$BUILD_DIR" $GENERATOR -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$BUILD_DIR" --parallel "$(nproc)"
