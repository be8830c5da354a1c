#!/bin/sh
# Runs the example study through Snakemake in scratch copies, outside the
# repository: every manifest is written, each condition's chunks hold exactly
# the files of the whole run of its batch file, and a second invocation has
# nothing to do; a chunk lost in a crash is the only job run again; an edited
# model re-simulates exactly the conditions that use it; more replicates add
# only the chunks that hold them. A small study then shows PHYLIP, a chunk that
# fails keeping its log, and vantor-cli found without PATH through the config
# (and a clear message when it is found nowhere).
# Usage: run-study.sh VANTOR_CLI WORKFLOW_DIR
set -eu
cli=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$source" "$work/study"
rm -rf "$work/study/results" "$work/study/.snakemake"
cd "$work/study"
plain_path=$PATH
PATH=$(dirname "$cli"):$PATH
export PATH

status=0
complain() {
    echo "$1" >&2
    [ $# -lt 2 ] || cat "$2" >&2
    status=1
}

# The jobs a dry run lists, one line each: "chunk CONDITION A-B" or "manifest CONDITION".
planned_jobs() {
    snakemake --cores 2 --dry-run "$@" 2>&1 | tee "$work/plan.log" | awk '
        /^rule / { rule = $2; sub(":", "", rule) }
        /^ *wildcards: / {
            line = $0; sub(/^ *wildcards: /, "", line); n = split(line, parts, ", ")
            condition = ""; first = ""; last = ""
            for (i = 1; i <= n; i++) {
                split(parts[i], kv, "=")
                if (kv[1] == "condition") condition = kv[2]
                if (kv[1] == "first") first = kv[2]
                if (kv[1] == "last") last = kv[2]
            }
            print rule " " condition (first == "" ? "" : " " first "-" last)
        }' | sort
}

snakemake --cores 2 --quiet >"$work/first.log" 2>&1 || { cat "$work/first.log" >&2; exit 1; }
conditions=$(ls results)
[ "$(echo "$conditions" | wc -l)" -eq 8 ] || { echo "expected 8 conditions: $conditions" >&2; exit 1; }

for c in $conditions; do
    manifest=results/$c/manifest.tsv
    # 12 replicates, a header line.
    [ "$(wc -l <"$manifest")" -eq 13 ] || complain "$c: manifest rows"
    # The whole run of the condition's batch file, in one piece, on two threads.
    seed=$(sed -n '2s/.*--seed \([0-9]*\).*/\1/p' "$manifest")
    mkdir -p "$work/whole/$c"
    (cd "$work/whole/$c" && "$cli" batch "$work/study/results/$c/condition.batch" --seed "$seed" \
        --threads 2 >/dev/null 2>&1)
    for f in "$work/whole/$c"/alignments/*; do
        name=$(basename "$f")
        found=$(ls results/"$c"/chunks/*/alignments/"$name")
        cmp "$f" "$found" || complain "$c: $name differs from the whole run"
        sum=$(sha256sum "$f" | cut -d ' ' -f 1)
        grep -q "alignments/$name	$sum	" "$manifest" || complain "$c: $name checksum"
    done
    [ "$(ls results/"$c"/chunks/*/alignments | grep -c rep)" -eq 12 ] || complain "$c: chunk files"
done

snakemake --cores 2 --dry-run >"$work/second.log" 2>&1
grep -q "Nothing to be done" "$work/second.log" || complain "the second invocation has work:" "$work/second.log"

# A crash before a condition was gathered, with one of its chunks lost: only
# that chunk and the condition's manifest run again.
first=$(echo "$conditions" | head -n 1)
rm -rf "results/$first/chunks/6-10" "results/$first/manifest.tsv"
[ "$(planned_jobs)" = "$(printf 'chunk %s 6-10\nmanifest %s' "$first" "$first")" ] ||
    complain "rerun after a lost chunk:" "$work/plan.log"
snakemake --cores 2 --quiet >"$work/fourth.log" 2>&1 || complain "the rerun failed" "$work/fourth.log"
[ -f "results/$first/manifest.tsv" ] || complain "the manifest was not written again"

# An edited model: the conditions that use it, and only they, are simulated again.
for c in $conditions; do cp "results/$c/manifest.tsv" "$work/$c.before"; done
sed -i 's/KAPPA=4/KAPPA=8/' config.yaml
expected=$(for c in $conditions; do
    case $c in *_hky)
        printf 'chunk %s 1-5\nchunk %s 6-10\nchunk %s 11-12\nmanifest %s\n' "$c" "$c" "$c" "$c" ;;
    esac
done | sort)
[ "$(planned_jobs)" = "$expected" ] || complain "jobs after an edit of the hky model:" "$work/plan.log"
snakemake --cores 2 --quiet >"$work/edit.log" 2>&1 || complain "the run after the edit failed" "$work/edit.log"
for c in $conditions; do
    case $c in
    *_hky) ! cmp -s "$work/$c.before" "results/$c/manifest.tsv" || complain "$c: the same files after KAPPA 4 -> 8" ;;
    *) cmp -s "$work/$c.before" "results/$c/manifest.tsv" || complain "$c: changed by an edit of another model" ;;
    esac
done

# More replicates: the chunk that holds the new ones, and each manifest.
sed -i 's/^replicates: 12/replicates: 14/' config.yaml
expected=$(for c in $conditions; do printf 'chunk %s 11-14\nmanifest %s\n' "$c" "$c"; done | sort)
[ "$(planned_jobs)" = "$expected" ] || complain "jobs after replicates 12 -> 14:" "$work/plan.log"
snakemake --cores 2 --quiet >"$work/grow.log" 2>&1 || complain "the run with 14 replicates failed" "$work/grow.log"
for c in $conditions; do
    [ "$(wc -l <"results/$c/manifest.tsv")" -eq 15 ] || complain "$c: 14 replicates listed"
    for r in 11 12; do
        cmp -s "results/$c/chunks/11-12/alignments/rep$r.fas" "results/$c/chunks/11-14/alignments/rep$r.fas" ||
            complain "$c: replicate $r differs in the larger chunk"
    done
done

# A small study elsewhere: PHYLIP, a model that fails, and no vantor-cli on PATH.
cp -r "$source" "$work/small"
rm -rf "$work/small/results" "$work/small/.snakemake"
cd "$work/small"
cat >config.yaml <<'EOF'
seed: 3
replicates: 3
chunk: 2
format: PHYLIP
sites: 60
trees:
  primates: primates.tre
scales: [1]
models:
  hky: "MODEL=HKY KAPPA=2"
  bad: "MODEL=HKY KAPPA=-1"
EOF
if PATH=$plain_path snakemake --cores 1 --dry-run >"$work/nopath.log" 2>&1 ||
    ! grep -q "vantor-cli was not found: put the folder holding it on PATH" "$work/nopath.log"; then
    complain "no vantor-cli on PATH:" "$work/nopath.log"
fi
if PATH=$plain_path snakemake --cores 1 --keep-going --quiet --config "vantor=$cli" >"$work/small.log" 2>&1; then
    complain "a failing chunk did not fail the run" "$work/small.log"
fi
[ "$(wc -l <results/primates_x1_hky/manifest.tsv)" -eq 4 ] || complain "PHYLIP manifest" "$work/small.log"
[ "$(ls results/primates_x1_hky/chunks/*/alignments/rep*.phy | wc -l)" -eq 3 ] || complain "PHYLIP files"
grep -q "KAPPA" results/primates_x1_bad/logs/chunk-1-2.txt 2>/dev/null ||
    complain "the failed chunk's log is gone or silent" "$work/small.log"
[ ! -e results/primates_x1_bad/chunks/1-2 ] || complain "the failed chunk's folder stayed"
exit $status
