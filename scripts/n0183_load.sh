#!/usr/bin/env bash
# NMEA 0183 into the real gateway from one TCP client on its NMEA 0183 port,
# conversion on with the pairs of the mix in place of the sample's (bench/n0183_feed.cpp: GNSS fix and
# satellites, heading and wind five times as often, depth, speed and date).
# Two runs of SECONDS each:
#  - 38,400 baud: the client sends 3,840 bytes a second, what such a line
#    carries; the gateway's CPU use, and every PGN accounted for;
#  - full speed: the client sends as fast as TCP takes the sentences;
#    sentences converted per second, counted as the PGNs a message-log client
#    received (the mix makes 19 PGNs of 20 sentences), and the gateway's CPU
#    use. The kernel's socket buffers hold far more than the gateway converts
#    in the run, so only the rates count there (what is left is not waited for).
#   scripts/n0183_load.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
source "$(dirname "$0")/load_common.sh"
log_port=$((base + 2)) n0183_port=$((base + 5))
pairs=$("$build/bench/n0183_feed" --pairs | sed 's|.*|<in>&</in>|' | tr -d '\n')
sed -e "s|<LOG_TCP>10130<|<LOG_TCP>$log_port<|" -e "s|<RAW_TCP>10120<|<RAW_TCP>$((base + 3))<|" \
    -e "s|<ASCIIRAW_TCP>10121<|<ASCIIRAW_TCP>$((base + 4))<|" -e "s|<N0183_TCP>10110<|<N0183_TCP>$n0183_port<|" \
    -e "/<in>/d" -e "s|</n0183>|$pairs</n0183>|" "$root/examples/ZELConfig.xml" > "$ZEL_HOME/ZELConfig.xml"
start_gateway
sleep 2  # start-up claims and requests settle
hz=$(getconf CLK_TCK)

# One run: RATE bytes/s (0: full speed) for $seconds; NAME names its files.
# The rates are taken over the middle of the run, from 1 s after the start to
# 1 s before the end.
expected_clients=0
run() {  # NAME RATE
  local name=$1 rate=$2 window=$((seconds - 2))
  "$build/tools/zelstream" log "$log_port" --count > "$work/$name.all" &
  local all=$!
  expected_clients=$((expected_clients + 1))
  until [ "$(grep -c "added for 6" "$work/gateway.log")" -ge "$expected_clients" ]; do sleep 0.1; done
  "$build/bench/n0183_feed" "$n0183_port" "$seconds" "$rate" > "$work/$name.feed" &
  local feed=$!
  sleep 1
  local cpu_start cpu_end
  cpu_start=$(ticks)
  "$build/tools/zelstream" log "$log_port" --count --duration "$window" > "$work/$name.window"
  cpu_end=$(ticks)
  expected_clients=$((expected_clients + 1))
  wait "$feed"
  sleep 3  # what is still queued is converted
  kill "$all"
  wait "$all" 2>/dev/null || true
  awk -v name="$name" -v t="$seconds" -v w="$window" -v c0="$cpu_start" -v c1="$cpu_end" -v hz="$hz" \
      -v got="$(cat "$work/$name.window")" -v all="$(cat "$work/$name.all")" '
    /^sentences/ { s = $2 } /^bytes/ { b = $2 } /^pgns/ { p = $2 }
    END {
      printf "%-9s sent %d sentences (%d bytes) in %d s: %.0f sentences/s, %.0f bytes/s\n", name, s, b, t, s / t, b / t
      printf "%-9s PGNs out in the middle %d s: %d, %.0f/s, so %.0f sentences converted/s\n", name, w, got, got / w, got / w * 20 / 19
      printf "%-9s PGNs out in all %d of the %d the sentences make (%d %s)\n", name, all, p, p - all,
             name == "full" ? "still queued at the end" : "missing"
      cpu = (c1 - c0) / hz
      printf "%-9s gateway CPU %.2f s in %d s (%.1f%% of one core)\n", name, cpu, w, 100 * cpu / w
    }' "$work/$name.feed"
}
run baud38400 3840
run full 0
echo "client-queue overflow lines: $(grep -c "client is not reading" "$work/gateway.log")"
echo "bad-line reports: $(grep -c "Bad checksum on N0183" "$work/gateway.log")"
"$build/tools/zelctl" send EXIT > /dev/null || true
wait "$gateway" || true
