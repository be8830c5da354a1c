#!/bin/bash
# Two builds of vantor-cli on the workloads of compare-peers.sh, run by turns
# (old, new, old, new, ...) so that a shared machine's load falls on both
# alike. Prints a Markdown table of median wall time and peak memory of each
# and the ratio new/old, and checks that both wrote the same files.
#
#   bash bench/compare-builds.sh OLD-CLI NEW-CLI [--runs N] [--work DIR]
#                                [--workloads "W1 W3"]
#
#   --runs N      runs of each build on each workload (3)
#   --work DIR    the workloads of compare-peers.sh --generate-only (generated
#                 there when DIR/W1 is missing); kept afterwards
#   --workloads   which of them (W1 W2 W3 W4 W5 W6 W7)
#
# Each run is "vantor-cli batch run.batch --seed 7" in DIR/W/old or DIR/W/new,
# copies of DIR/W/vantor.
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 2 ]; then
    sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
fi
OLD=$(realpath "$1")
NEW=$(realpath "$2")
shift 2
RUNS=3
WORK=/tmp/vantor-builds
WORKLOADS="W1 W2 W3 W4 W5 W6 W7"
while [ $# -gt 0 ]; do
    case "$1" in
    --runs) RUNS=$2; shift 2 ;;
    --work) WORK=$2; shift 2 ;;
    --workloads) WORKLOADS=$2; shift 2 ;;
    *) echo "compare-builds: unknown option $1" >&2; exit 2 ;;
    esac
done

for w in $WORKLOADS; do
    if [ ! -f "$WORK/$w/vantor/run.batch" ]; then
        bash "$ROOT/bench/compare-peers.sh" --generate-only --work "$WORK" --workloads "$WORKLOADS"
        break
    fi
done

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Runs build $2 (old or new) on workload $1 once; appends "seconds kilobytes".
run_once() {
    local dir="$WORK/$1/$2" cli="$OLD"
    [ "$2" = new ] && cli="$NEW"
    mkdir -p "$dir"
    cp "$WORK/$1/vantor/run.batch" "$dir/run.batch"
    (
        cd "$dir"
        rm -rf out
        /usr/bin/time -f "%e %M" -o time.txt "$cli" batch run.batch --seed 7 >log.txt 2>&1
    )
    cat "$dir/time.txt" >>"$dir/results"
}

echo "| workload | old s | new s | new/old | old MB | new MB | same files |"
echo "|---|---|---|---|---|---|---|"
for w in $WORKLOADS; do
    rm -f "$WORK/$w/old/results" "$WORK/$w/new/results"
    for _ in $(seq "$RUNS"); do
        run_once "$w" old
        run_once "$w" new
    done
    ot=$(cut -d ' ' -f 1 "$WORK/$w/old/results" | median)
    nt=$(cut -d ' ' -f 1 "$WORK/$w/new/results" | median)
    om=$(cut -d ' ' -f 2 "$WORK/$w/old/results" | median)
    nm=$(cut -d ' ' -f 2 "$WORK/$w/new/results" | median)
    same=no
    diff -rq "$WORK/$w/old/out" "$WORK/$w/new/out" >/dev/null && same=yes
    awk -v w="$w" -v ot="$ot" -v nt="$nt" -v om="$om" -v nm="$nm" -v same="$same" \
        'BEGIN { printf "| %s | %.2f | %.2f | %.3f | %.0f | %.0f | %s |\n", w, ot, nt, nt / ot, om / 1024, nm / 1024, same }'
done
