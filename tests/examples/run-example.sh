#!/bin/sh
# Runs one example batch file as the README does, from a scratch copy of the
# repository's examples, and checks that it wrote its files.
# Usage: run-example.sh VANTOR_CLI SOURCE_DIR BATCH_FILE EXPECTED_FILE...
set -eu
cli=$1
source_dir=$2
batch=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$source_dir/examples" "$work/examples"
mkdir -p "$work/out"
cd "$work"
"$cli" batch "examples/$batch" --seed 11
for expected in "$@"; do
    if [ ! -s "$expected" ]; then
        echo "missing: $expected" >&2
        exit 1
    fi
done
