#!/bin/sh
# The main job: installs what is missing, builds, and runs Vantor on the example.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
sh scripts/build.sh build
mkdir -p out
build/vantor-cli branches examples/primates.tre out/primates-branches.txt
echo "Branch listing of examples/primates.tre written to out/primates-branches.txt:"
cat out/primates-branches.txt
