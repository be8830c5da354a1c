#!/bin/sh
# Runs the golden batch file with its seed, with the fast and with the
# straightforward algorithms, and compares every file with the kept one byte for
# byte. Usage: run-golden.sh VANTOR_CLI GOLDEN_DIR
set -eu
cli=$1
golden=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for mode in fast reference; do
    mkdir "$work/$mode"
    cp "$golden/golden.batch" "$golden/primates.tre" "$work/$mode/"
    extra=""
    [ "$mode" = reference ] && extra="--reference"
    (cd "$work/$mode" && "$cli" batch golden.batch --seed 7 $extra >/dev/null)
    for expected in "$golden"/expected/*; do
        name=$(basename "$expected")
        if ! cmp "$expected" "$work/$mode/out/$name"; then
            echo "$mode: $name differs from the golden file" >&2
            status=1
        fi
    done
    written=$(ls "$work/$mode/out" | wc -l)
    kept=$(ls "$golden/expected" | wc -l)
    if [ "$written" -ne "$kept" ]; then
        echo "$mode: $written files written, $kept kept" >&2
        status=1
    fi
done
exit $status
