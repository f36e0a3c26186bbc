#!/usr/bin/env bash
# Sets everything up, builds, and runs every test. CI runs all of it:
#   1. the default build (RelWithDebInfo, g++) and every test: unit,
#      integration, tool and fuzz-seed tests;
#   2. a Release build of everything (-O3; warnings are errors there too) and
#      its unit tests;
#   3. a clang build with AddressSanitizer and UndefinedBehaviorSanitizer, and
#      the unit tests and fuzz seeds under them.
#   ./test.sh --quick   step 1 only
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/setup.sh"
jobs=$(nproc)
step() { printf '\n==== %s (%s)\n' "$*" "$(date +%T)"; }

step "default build and every test"
"$root/scripts/build.sh"
(cd "${ZEL_BUILD_DIR:-$root/build}" && ctest --output-on-failure -j "$jobs")
[ "${1:-}" = "--quick" ] && exit 0

step "Release build and its unit tests"
ZEL_BUILD_DIR=$root/build-release ZEL_BUILD_TYPE=Release "$root/scripts/build.sh"
(cd "$root/build-release" && ctest --output-on-failure -j "$jobs" -L unit)

step "clang with AddressSanitizer and UBSan: unit tests and fuzz seeds"
fuzz_targets=$(cd "$root/fuzz" && ls fuzz_*.cpp | sed 's/\.cpp$//' | tr '\n' ' ')
CC=clang CXX=clang++ ZEL_BUILD_DIR=$root/build-asan ZEL_TARGETS="zel_unit_tests $fuzz_targets" \
  "$root/scripts/build.sh" -DZEL_SANITIZE=ON -DZEL_BENCH=OFF
(cd "$root/build-asan" && ASAN_OPTIONS=abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs" -L 'unit|fuzz')
step "all passed"
