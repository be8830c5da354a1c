#!/bin/sh
# The main job: installs what is missing, builds, and runs Vantor's example batch
# file, which simulates two genes down the example tree.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
sh scripts/build.sh build
mkdir -p out
build/vantor-cli branches examples/primates.tre out/primates-branches.txt
build/vantor-cli batch examples/two-genes.batch --seed 2026
echo "Branch numbers of examples/primates.tre: out/primates-branches.txt"
echo "Alignments simulated by examples/two-genes.batch:"
ls -l out/two-genes
