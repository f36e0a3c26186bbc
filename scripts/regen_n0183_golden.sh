#!/usr/bin/env bash
# Rebuilds the unit-test binary and writes every NMEA 0183 golden file
# (tests/data/nmea0183/<device>.chk) anew from its captured log.
#   scripts/regen_n0183_golden.sh [BUILD_DIR]
# A golden that changes is a conversion that changed: check the new values
# by hand against the sentences, and explain the change in the commit that
# carries it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${ZEL_BUILD_DIR:-$root/build}}
ZEL_BUILD_DIR="$build" ZEL_TARGETS=zel_unit_tests "$root/scripts/build.sh"
ZEL_REGEN_N0183_GOLDEN=1 "$build/tests/zel_unit_tests" --gtest_filter='Logs/N0183Golden.*' --gtest_brief=1
git -C "$root" status --short -- tests/data/nmea0183
