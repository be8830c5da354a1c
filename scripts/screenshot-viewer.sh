#!/bin/sh
# Takes a screenshot of a tree viewer window under a virtual X server (Xvfb),
# for docs/desktop.md.
# Usage: sh scripts/screenshot-viewer.sh [TREEFILE] [OUTPUT.png]
#   TREEFILE defaults to examples/primates.tre, OUTPUT.png to docs/viewer.png;
#   BUILD_DIR (default build) is built first when the demo program is missing.
set -eu
cd "$(dirname "$0")/.."
TREE=${1:-examples/primates.tre}
OUTPUT=${2:-docs/viewer.png}
BUILD_DIR=${BUILD_DIR:-build}
if [ ! -x "$BUILD_DIR/vantor-viewer-demo" ]; then
    sh scripts/build.sh "$BUILD_DIR"
fi
mkdir -p "$(dirname "$OUTPUT")"
xvfb-run -a -s "-screen 0 1024x768x24" \
    env QT_QPA_PLATFORM=xcb "$BUILD_DIR/vantor-viewer-demo" "$TREE" --screenshot "$OUTPUT"
echo "Wrote $OUTPUT"
