#!/bin/sh
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each one in turn for the given number of seconds (60 unless given).
#   sh scripts/fuzz.sh [SECONDS] [BUILD_DIR] [TARGET...]
# A crash, hang, leak or sanitizer report fails the script; the input that caused
# it is left in BUILD_DIR/artifacts. Keep every such input under
# tests/fuzz-regressions/TARGET/ once it is mended: the tests replay them.
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
SECONDS_EACH=${1:-60}
BUILD_DIR=${2:-build-fuzz}
shift $(( $# < 2 ? $# : 2 ))
TARGETS=${*:-"newick batch convert models modelstring treefile fitinputs"}

GENERATOR=""
if command -v ninja >/dev/null 2>&1; then
    GENERATOR="-G Ninja"
fi
# shellcheck disable=SC2086
cmake -S . -B "$BUILD_DIR" $GENERATOR -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DVANTOR_FUZZ=ON -DVANTOR_BUILD_GUI=OFF \
    -DVANTOR_BUILD_TESTS=OFF -DVANTOR_SANITIZE=address,undefined >/dev/null
for target in $TARGETS; do
    cmake --build "$BUILD_DIR" --target "fuzz_$target" --parallel "$(nproc)"
done

status=0
mkdir -p "$BUILD_DIR/artifacts"
for target in $TARGETS; do
    corpus="$BUILD_DIR/corpus/$target"
    mkdir -p "$corpus"
    # Seeds and past findings start every session.
    for dir in "fuzz/seeds/$target" "tests/fuzz-regressions/$target"; do
        if [ -d "$dir" ] && [ -n "$(ls -A "$dir")" ]; then
            cp "$dir"/* "$corpus"/
        fi
    done
    dict=""
    if [ -f "fuzz/$target.dict" ]; then
        dict="-dict=$ROOT/fuzz/$target.dict"
    fi
    log="$BUILD_DIR/fuzz-$target.log"
    echo "fuzz_$target: $SECONDS_EACH s"
    # shellcheck disable=SC2086
    if ! "$BUILD_DIR/fuzz/fuzz_$target" $dict -max_total_time="$SECONDS_EACH" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$BUILD_DIR/artifacts/$target-" "$corpus" >"$log" 2>&1; then
        echo "fuzz_$target FAILED; see $log and $BUILD_DIR/artifacts" >&2
        tail -n 40 "$log" >&2
        status=1
    fi
    grep -E '^stat::number_of_executed_units|^Done' "$log" || true
done
exit $status
