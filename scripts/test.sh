#!/bin/sh
# Installs what is missing, builds, and runs every test twice: in the normal
# build and in a build under AddressSanitizer and UndefinedBehaviorSanitizer.
# Then each fuzz target runs for a minute (VANTOR_FUZZ_SECONDS; 0 skips it).
# The normal build treats compiler warnings as errors (VANTOR_WERROR).
# Build directories: build/, build-asan/, build-fuzz/ unless VANTOR_BUILD_DIR,
# VANTOR_ASAN_DIR or VANTOR_FUZZ_DIR name others.
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_DIR=${VANTOR_BUILD_DIR:-build}
ASAN_DIR=${VANTOR_ASAN_DIR:-build-asan}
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

if [ "$FUZZ_SECONDS" -gt 0 ]; then
    echo "== fuzzing, $FUZZ_SECONDS s per target: $FUZZ_DIR"
    sh scripts/fuzz.sh "$FUZZ_SECONDS" "$FUZZ_DIR"
fi
