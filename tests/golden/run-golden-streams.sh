#!/bin/sh
# Runs the golden batch file with replicate streams (--replicates 1, on two
# threads) and compares the first replicate's files with the kept ones byte for
# byte: a change to the streams' seeds, or to how the models are configured in
# this mode, shows up as a difference. Usage: run-golden-streams.sh VANTOR_CLI GOLDEN_DIR
set -eu
cli=$1
golden=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$golden/golden.batch" "$golden/primates.tre" "$work/"
(cd "$work" && "$cli" batch golden.batch --seed 7 --replicates 1 --threads 2 >/dev/null)
status=0
for expected in "$golden"/expected-streams/*; do
    name=$(basename "$expected")
    if ! cmp "$expected" "$work/out/$name"; then
        echo "$name differs from the golden file" >&2
        status=1
    fi
done
written=$(ls "$work/out" | wc -l)
kept=$(ls "$golden/expected-streams" | wc -l)
if [ "$written" -ne "$kept" ]; then
    echo "$written files written, $kept kept" >&2
    status=1
fi
exit $status
