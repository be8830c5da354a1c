#!/bin/sh
# Runs one example batch file as the README does, from a scratch copy of the
# repository's examples, then checks what it wrote with the example's checker, a
# Python script run in that copy.
# Usage: run-example.sh VANTOR_CLI SOURCE_DIR BATCH_FILE CHECKER
set -eu
cli=$1
source_dir=$2
batch=$3
checker=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$source_dir/examples" "$work/examples"
mkdir -p "$work/out"
cd "$work"
"$cli" batch "examples/$batch" --seed 11
PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 "$checker"
