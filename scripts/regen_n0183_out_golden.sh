#!/usr/bin/env bash
# Rebuilds the unit-test binary and writes the golden files of the NMEA 2000
# to NMEA 0183 direction anew: tests/data/n2k_to_n0183/<name>.chk from each
# recording <name>.candump, and roundtrip-<device>.chk from each captured log
# of tests/data/nmea0183.
#   scripts/regen_n0183_out_golden.sh [--record] [BUILD_DIR]
# --record first records the simulated devices again (n2ksim on an emulated
# bus of its own, zelcan dump listening): new time stamps and values, so
# every golden of a recording changes.
# A golden that changes is a conversion that changed: check the new sentences
# by hand against the recording, and explain the change in the commit.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
record=0
if [ "${1:-}" = "--record" ]; then
  record=1
  shift
fi
build=${1:-${ZEL_BUILD_DIR:-$root/build}}
data=$root/tests/data/n2k_to_n0183

# name, seconds, n2ksim devices and options
recordings=(
  "sim-boat|8|--device gnss --device compass --device wind --device depth --device temperature --device plotter"
  "sim-two-gnss-paced|5|--device gnss --device gnss --device compass --device temperature --device temperature --paced --seed 7"
)

if [ "$record" = 1 ]; then
  ZEL_BUILD_DIR="$build" ZEL_TARGETS="n2ksim zelcan" "$root/scripts/build.sh"
  bus=$(mktemp -d)
  trap 'rm -rf "$bus"' EXIT
  for entry in "${recordings[@]}"; do
    IFS='|' read -r name seconds devices <<<"$entry"
    # The dump starts first, so the devices' address claims are recorded too.
    ZEL_VCAN_DIR=$bus "$build/tools/zelcan" dump vcan0 --timeout "$((seconds + 1))" >"$data/$name.candump" &
    dump=$!
    sleep 0.5
    # shellcheck disable=SC2086  # the device options are words
    ZEL_VCAN_DIR=$bus "$build/tools/n2ksim" --bus vcan0 $devices --duration "$seconds" --quiet >/dev/null
    wait "$dump"
    echo "recorded $data/$name.candump ($(wc -l <"$data/$name.candump") frames)"
  done
fi

ZEL_BUILD_DIR="$build" ZEL_TARGETS=zel_unit_tests "$root/scripts/build.sh"
ZEL_REGEN_N0183_OUT_GOLDEN=1 "$build/tests/zel_unit_tests" \
  --gtest_filter='Recordings/N2kToN0183Golden.*:Logs/N0183RoundTripGolden.*' --gtest_brief=1
git -C "$root" status --short -- tests/data/n2k_to_n0183
