#!/bin/sh
# Runs the example study through Snakemake in a scratch copy: every manifest is
# written, a second invocation has nothing to do, a chunk lost in a crash is the
# only job run again, and each condition's chunks hold exactly the files of the
# whole run of its batch file. Usage: run-study.sh VANTOR_CLI WORKFLOW_DIR
set -eu
cli=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$source" "$work/study"
rm -rf "$work/study/results" "$work/study/.snakemake"
cd "$work/study"
PATH=$(dirname "$cli"):$PATH
export PATH

snakemake --cores 2 --quiet >"$work/first.log" 2>&1 || { cat "$work/first.log" >&2; exit 1; }
conditions=$(ls results)
[ "$(echo "$conditions" | wc -l)" -eq 8 ] || { echo "expected 8 conditions: $conditions" >&2; exit 1; }

status=0
for c in $conditions; do
    manifest=results/$c/manifest.tsv
    # 12 replicates, a header line.
    [ "$(wc -l <"$manifest")" -eq 13 ] || { echo "$c: manifest rows" >&2; status=1; }
    # The whole run of the condition's batch file, in one piece, on two threads.
    seed=$(sed -n '2s/.*--seed \([0-9]*\).*/\1/p' "$manifest")
    mkdir -p "$work/whole/$c"
    (cd "$work/whole/$c" && "$cli" batch "$work/study/results/$c/condition.batch" --seed "$seed" \
        --threads 2 >/dev/null 2>&1)
    for f in "$work/whole/$c"/alignments/*; do
        name=$(basename "$f")
        found=$(ls results/"$c"/chunks/*/alignments/"$name")
        cmp "$f" "$found" || { echo "$c: $name differs from the whole run" >&2; status=1; }
        sum=$(sha256sum "$f" | cut -d ' ' -f 1)
        grep -q "alignments/$name	$sum	" "$manifest" || { echo "$c: $name checksum" >&2; status=1; }
    done
    [ "$(ls results/"$c"/chunks/*/alignments | grep -c rep)" -eq 12 ] || { echo "$c: chunk files" >&2; status=1; }
done

snakemake --cores 2 --dry-run >"$work/second.log" 2>&1
grep -q "Nothing to be done" "$work/second.log" || { echo "the second invocation has work:" >&2; cat "$work/second.log" >&2; status=1; }

# A crash before a condition was gathered, with one of its chunks lost: only
# that chunk and the condition's manifest run again.
first=$(echo "$conditions" | head -n 1)
rm -rf "results/$first/chunks/1" "results/$first/manifest.tsv"
snakemake --cores 2 --dry-run --quiet >"$work/third.log" 2>&1
if ! grep -Eq '^chunk +1 ' "$work/third.log" || ! grep -Eq '^manifest +1 ' "$work/third.log" ||
    grep -Eq '^condition ' "$work/third.log"; then
    echo "rerun after a lost chunk:" >&2
    cat "$work/third.log" >&2
    status=1
fi
snakemake --cores 2 --quiet >"$work/fourth.log" 2>&1 || { cat "$work/fourth.log" >&2; status=1; }
[ -f "results/$first/manifest.tsv" ] || { echo "the manifest was not written again" >&2; status=1; }
exit $status
