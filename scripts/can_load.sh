#!/usr/bin/env bash
# Pushes 100,000 frames at 4,000 frames per second (two NMEA 2000 buses at full
# load) from one process to another over the emulated CAN bus, and reports
# the frames lost and the CPU time per frame of sender and receiver.
# Usage: scripts/can_load.sh [BUILD_DIR]   (default build/; builds nothing)
# ZEL_LOAD_FRAMES and ZEL_LOAD_RATE change the load. Exit status 1 when a
# frame was lost or duplicated.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
frames=${ZEL_LOAD_FRAMES:-100000}
rate=${ZEL_LOAD_RATE:-4000}
zelcan=$build/tools/zelcan
if [[ ! -x $zelcan ]]; then
  echo "can_load: no $zelcan; build first (scripts/build.sh)" >&2
  exit 2
fi

work=$(mktemp -d)
dump_pid=
cleanup() {
  [[ -n $dump_pid ]] && kill "$dump_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export ZEL_VCAN_DIR=$work/vcan

# Each frame carries its own number, so losses and duplicates can be told apart.
awk -v n="$frames" -v r="$rate" 'BEGIN {
  for (i = 0; i < n; i++) printf "(%d.%06d) vcan0 09F80102#%016X\n", 1700000000 + int(i / r), (i % r) * 1000000 / r, i
}' >"$work/load.log"

# "times" in a subshell gives the CPU of the commands it ran (second line).
cpu_seconds() {
  sed -n 2p "$1" | awk '{
    total = 0
    for (f = 1; f <= 2; f++) { split($f, t, /[ms]/); total += t[1] * 60 + t[2] }
    printf "%.3f", total
  }'
}

timeout_s=$((frames / rate + 30))
(
  "$zelcan" dump vcan0 --count "$frames" --timeout "$timeout_s" >"$work/dump.out"
  times >"$work/dump.times"
) &
dump_pid=$!
for _ in $(seq 500); do
  [[ -n $(ls -A "$ZEL_VCAN_DIR/vcan0" 2>/dev/null) ]] && break
  sleep 0.01
done

start=$(date +%s.%N)
(
  "$zelcan" play vcan0 "$work/load.log" --rate "$rate"
  times >"$work/play.times"
)
wait "$dump_pid"
dump_pid=
end=$(date +%s.%N)

received=$(wc -l <"$work/dump.out")
distinct=$(cut -d'#' -f2 "$work/dump.out" | sort -u | wc -l)
lost=$((frames - distinct))
duplicated=$((received - distinct))
play_cpu=$(cpu_seconds "$work/play.times")
dump_cpu=$(cpu_seconds "$work/dump.times")

awk -v f="$frames" -v r="$rate" -v rx="$received" -v lost="$lost" -v dup="$duplicated" \
  -v pc="$play_cpu" -v dc="$dump_cpu" -v s="$start" -v e="$end" 'BEGIN {
  printf "frames sent       %d at %d/s (%.1f s wall, %.0f frames/s achieved)\n", f, r, e - s, f / (e - s)
  printf "frames received   %d\n", rx
  printf "frames lost       %d\n", lost
  printf "frames duplicated %d\n", dup
  printf "sender CPU        %.3f s user+sys, %.2f us/frame (zelcan play)\n", pc, pc * 1e6 / f
  printf "receiver CPU      %.3f s user+sys, %.2f us/frame (zelcan dump)\n", dc, dc * 1e6 / f
}'
[[ $lost -eq 0 && $duplicated -eq 0 ]]
