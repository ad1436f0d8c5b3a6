#!/usr/bin/env bash
# Installs what is missing, builds a Debug tree with AddressSanitizer and
# UndefinedBehaviorSanitizer in ./build-asan, and runs every test there, the
# window journeys included. Fails on a failed test and on any sanitizer report,
# also one written by a child process (the loopback server, the program a
# journey starts), which would not fail its test by itself.
#
# PELTO_ASAN_BUILD overrides the build directory, PELTO_JOBS the number of
# parallel compile and test jobs (default: all cores).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${PELTO_ASAN_BUILD:-$root/build-asan}"
jobs="${PELTO_JOBS:-$(nproc)}"

bash "$root/scripts/install-deps.sh"
# The benchmarks are not tests: their figures mean nothing sanitized.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELTO_SANITIZE=ON -DPELTO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"

reports="$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
export QT_QPA_PLATFORM=offscreen
# Every report also goes to a file named after its process; the run fails
# when one exists. Leak suppressions come from each test's own environment
# (tests/lsan.supp, set by pelto_add_test).
export ASAN_OPTIONS="detect_leaks=1:log_path=$reports/asan:log_exe_name=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/tests/ubsan.supp:log_path=$reports/ubsan:log_exe_name=1"

status=0
# Sanitized tests run slower; their time limits are raised by the build
# (pelto_add_test under PELTO_SANITIZE).
ctest --test-dir "$build" --output-on-failure -j "$jobs" || status=$?

bash "$root/scripts/sanitizer-reports.sh" "$reports" "ERROR: |runtime error|WARNING: " "Sanitizer reports:" || status=1
exit "$status"
