#!/bin/sh
# Takes a screenshot of the main window, as it opens, under a virtual X server
# (Xvfb), for the README and docs/desktop.md.
# Usage: sh scripts/screenshot-main-window.sh [OUTPUT.png]
#   OUTPUT.png defaults to docs/main-window.png; BUILD_DIR (default build) is
#   built first when the program is missing.
set -eu
cd "$(dirname "$0")/.."
OUTPUT=${1:-docs/main-window.png}
BUILD_DIR=${BUILD_DIR:-build}
if [ ! -x "$BUILD_DIR/vantor" ]; then
    sh scripts/build.sh "$BUILD_DIR"
fi
mkdir -p "$(dirname "$OUTPUT")"
case "$OUTPUT" in
    /*) TARGET=$OUTPUT ;;
    *) TARGET=$PWD/$OUTPUT ;;
esac
# The program writes its window's picture to VANTOR_SCREENSHOT once shown, and ends.
xvfb-run -a -s "-screen 0 1024x768x24" \
    env QT_QPA_PLATFORM=xcb VANTOR_SCREENSHOT="$TARGET" "$BUILD_DIR/vantor"
echo "Wrote $OUTPUT"
