#!/bin/bash
# What --gzip costs: vantor-cli simulate on 1,000 replicates of a random
# 50-taxon tree x 2,000 sites (HKY), plain against --gzip, runs alternating;
# then one replicate of 50 taxa x 1,000,000 sites, --gzip on one thread and on
# two (the second thread compresses blocks while the first fills the next).
# Prints median wall and CPU (user + system) times, their ratios, the sizes,
# and whether the gzip files
# decompress to the plain ones and are the same bytes on one thread and two.
# Not part of CI.
#
#   bash bench/gzip-speed.sh [--runs N] [--cli PATH] [--work DIR]
#
#   --runs N   runs of every case (3)
#   --cli      the vantor-cli to measure (build/vantor-cli)
#   --work     where the tree and outputs go (a temporary directory unless given)
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUNS=3
CLI="$ROOT/build/vantor-cli"
WORK=""
while [ $# -gt 0 ]; do
    case "$1" in
    --runs) RUNS=$2; shift 2 ;;
    --cli) CLI=$2; shift 2 ;;
    --work) WORK=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done
KEEP=1
if [ -z "$WORK" ]; then
    WORK=$(mktemp -d)
    KEEP=0
fi
mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
[ "$KEEP" = 1 ] || trap 'rm -rf "$WORK"' EXIT

/usr/bin/python3 - "$WORK/tree.nwk" <<'EOF'
import random, sys
random.seed(50)
# Yule-like: split a random leaf until there are 50.
parts = ["T%d" % i for i in range(1, 51)]
subtrees = [p + ":%.6f" % random.uniform(0.04, 0.06) for p in parts]
while len(subtrees) > 2:
    a = subtrees.pop(random.randrange(len(subtrees)))
    b = subtrees.pop(random.randrange(len(subtrees)))
    subtrees.append("(%s,%s):%.6f" % (a, b, random.uniform(0.04, 0.06)))
open(sys.argv[1], "w").write("(%s,%s);\n" % tuple(subtrees))
EOF

# run NAME ARGS...: one timed run into $WORK/NAME; prints its wall and CPU seconds.
run() {
    local name=$1
    shift
    rm -rf "${WORK:?}/$name"
    mkdir -p "$WORK/$name"
    /usr/bin/time -f "%e %U %S" -o "$WORK/time" "$CLI" simulate "$WORK/tree.nwk" -m 'HKY{4}' \
        -s 7 -f fasta -o "$WORK/$name/sim" --record "$WORK/$name.json" "$@" >/dev/null
    awk '{printf "%s %.2f\n", $1, $2 + $3}' "$WORK/time"
}

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# case LABEL A-NAME A-ARGS -- B-NAME B-ARGS: RUNS alternating runs of each.
compare() {
    local label=$1 a=$2 b
    shift 2
    local a_args=() b_args=()
    while [ "$1" != "--" ]; do a_args+=("$1"); shift; done
    shift
    b=$1
    shift
    b_args=("$@")
    local wa=() ca=() wb=() cb=() t
    for _ in $(seq "$RUNS"); do
        t=$(run "$a" "${a_args[@]}")
        wa+=("${t% *}")
        ca+=("${t#* }")
        t=$(run "$b" "${b_args[@]}")
        wb+=("${t% *}")
        cb+=("${t#* }")
    done
    local wma wmb cma cmb
    wma=$(median "${wa[@]}")
    wmb=$(median "${wb[@]}")
    cma=$(median "${ca[@]}")
    cmb=$(median "${cb[@]}")
    printf '| %s | %s s | %s s | %.2f | %s s | %s s | %.2f |\n' "$label" "$wma" "$wmb" \
        "$(echo "$wmb / $wma" | bc -l)" "$cma" "$cmb" "$(echo "$cmb / $cma" | bc -l)"
}

echo "| case | wall, first | wall, second | ratio | CPU, first | CPU, second | ratio |"
echo "|---|---|---|---|---|---|---|"
compare "1,000 x (50 taxa x 2,000 sites): plain, --gzip" \
    plain -l 2000 -n 1000 -- gzip -l 2000 -n 1000 --gzip
compare "1 x (50 taxa x 1,000,000 sites), --gzip: --threads 1, --threads 2" \
    one -l 1000000 -n 1 --gzip --threads 1 -- two -l 1000000 -n 1 --gzip --threads 2

plain=$(du -sb "$WORK/plain" | cut -f1)
packed=$(du -sb "$WORK/gzip" | cut -f1)
echo
echo "plain $plain bytes, gzip $packed bytes: $(echo "scale=2; $plain / $packed" | bc) to 1"
same=yes
for f in "$WORK"/plain/*; do
    gzip -dc "$WORK/gzip/$(basename "$f").gz" | cmp -s - "$f" || same=no
done
echo "every .gz decompresses to its plain file: $same"
cmp -s "$WORK/one/sim_1.fas.gz" "$WORK/two/sim_1.fas.gz" && threads=yes || threads=no
echo "--threads 1 and 2 give the same .gz bytes: $threads"
