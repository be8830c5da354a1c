#!/bin/sh
# Installs what is missing, builds, and runs every test twice: in the normal
# build and in a build under AddressSanitizer and UndefinedBehaviorSanitizer.
# The threaded runs run a third time, under ThreadSanitizer. Then each fuzz
# target runs for a minute (VANTOR_FUZZ_SECONDS; 0 skips it).
# The normal build treats compiler warnings as errors (VANTOR_WERROR).
# Build directories: build/, build-asan/, build-tsan/, build-fuzz/ unless
# VANTOR_BUILD_DIR, VANTOR_ASAN_DIR, VANTOR_TSAN_DIR or VANTOR_FUZZ_DIR name others.
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_DIR=${VANTOR_BUILD_DIR:-build}
ASAN_DIR=${VANTOR_ASAN_DIR:-build-asan}
TSAN_DIR=${VANTOR_TSAN_DIR:-build-tsan}
FUZZ_DIR=${VANTOR_FUZZ_DIR:-build-fuzz}
FUZZ_SECONDS=${VANTOR_FUZZ_SECONDS:-60}
JOBS=$(nproc)

sh scripts/install-deps.sh

echo "== formatting: clang-format, as .clang-format says"
# shellcheck disable=SC2046
clang-format --dry-run --Werror $(git ls-files '*.cpp' '*.h' 2>/dev/null || find base engine trees output control viewer app tests bench fuzz -name '*.cpp' -o -name '*.h')

echo "== normal build: $BUILD_DIR"
sh scripts/build.sh "$BUILD_DIR" -DVANTOR_WERROR=ON
(cd "$BUILD_DIR" && ctest --output-on-failure --parallel "$JOBS" --timeout 1800)

echo "== AddressSanitizer and UndefinedBehaviorSanitizer: $ASAN_DIR"
sh scripts/build.sh "$ASAN_DIR" -DVANTOR_SANITIZE=address,undefined -DVANTOR_WERROR=OFF
# Any report fails its test, leaks included; only the caches of font and bus
# libraries are suppressed by name (scripts/lsan.supp).
(
    cd "$ASAN_DIR"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0 \
    QT_QPA_PLATFORM=offscreen \
        ctest --output-on-failure --parallel "$JOBS" --timeout 3600
)

echo "== ThreadSanitizer, the threaded runs only: $TSAN_DIR"
# Only what runs replicates on threads: the library's threaded runs, the relay
# that runs the window's work on a thread of its own, vantor-cli with --threads
# end to end, and the golden run of replicate streams.
GENERATOR=""
if command -v ninja >/dev/null 2>&1; then
    GENERATOR="-G Ninja"
fi
# shellcheck disable=SC2086
cmake -S . -B "$TSAN_DIR" $GENERATOR -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOR_SANITIZE=thread \
    -DVANTOR_WERROR=OFF -DVANTOR_BUILD_GUI=OFF -DVANTOR_BUILD_BENCH=OFF >/dev/null
cmake --build "$TSAN_DIR" --parallel "$JOBS" --target threads_tests streams_cli_tests vantor-cli
(
    cd "$TSAN_DIR"
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
        ctest --output-on-failure --parallel "$JOBS" --timeout 1800 \
        -R '^(ThreadedRunTest|RunRelayTest|ReplicateStreamsTest)\.|^golden\.streams$'
)

if [ "$FUZZ_SECONDS" -gt 0 ]; then
    echo "== fuzzing, $FUZZ_SECONDS s per target: $FUZZ_DIR"
    sh scripts/fuzz.sh "$FUZZ_SECONDS" "$FUZZ_DIR"
fi
