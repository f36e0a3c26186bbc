#!/usr/bin/env bash
# Loads the J1939 bus on the emulated can1 with two simulated engines (j1939sim
# at about 1,800 frames/s) while n2ksim loads both NMEA 2000 buses, the gateway
# running its J1939 engine gateway. Reports the frames sent on each bus, the
# frames the gateway lost (datagrams its bus endpoints dropped, from
# /proc/net/udp: none expected), the rate of each engine PGN it sent on the
# primary bus, and its CPU use.
#   scripts/engine_load.sh [BUILD_DIR] [SECONDS] [N2KSIM_RATE]   (ZEL_J1939_RATE: 1800)
set -euo pipefail
source "$(dirname "$0")/load_common.sh"
j1939_rate=${ZEL_J1939_RATE:-1800}
"$root/scripts/engine_config.sh" "$ZEL_HOME/ZELConfig.xml"
mkdir -p "$ZEL_VCAN_DIR/can1"
"$build/tools/zelcan" dump vcan0 --timeout $((seconds + 60)) > "$work/primary.log" &
"$build/tools/zelcan" dump can1 --timeout $((seconds + 60)) > "$work/j1939.log" &
start_gateway

# The gateway's endpoints on the three buses: their UDP ports, and the drop
# counts of those sockets (the last column of /proc/net/udp).
drops() {
  local total=0 file port count
  for file in "$ZEL_VCAN_DIR"/{vcan0,vcan1,can1}/"$gateway"-*; do
    [ -e "$file" ] || continue
    port=$(printf '%04X' "${file##*-}")
    count=$(awk -v port=":$port" '$2 ~ port "$" { print $NF }' /proc/net/udp | head -1)
    total=$((total + ${count:-0}))
  done
  echo "$total"
}
# Two engines found by auto-configuration (one every 12 s) before the measurement.
"$build/tools/j1939sim" --bus can1 --engines 2 --rate "$j1939_rate" > "$work/j1939sim.log" &
sim=$!
for _ in $(seq 200); do grep -q "New engine at 1" "$work/gateway.log" && break; sleep 0.2; done
grep -q "New engine at 1" "$work/gateway.log" || echo "engine_load: the gateway has not found both engines"
drops_start=$(drops)
cpu_start=$(ticks)
start_time=$(date +%s.%N)
"$build/tools/n2ksim" --bus vcan1 --all --rate "$rate" --duration "$seconds" --quiet --seed 2 > /dev/null &
secondary=$!
"$build/tools/n2ksim" --bus vcan0 --all --rate "$rate" --duration "$seconds" --quiet > /dev/null
end_time=$(date +%s.%N)
wait "$secondary" || true
cpu_end=$(ticks)
drops_end=$(drops)
"$build/tools/zelctl" send EXIT > /dev/null || true
wait "$gateway" || true

hz=$(getconf CLK_TCK)
awk -v j1939="$work/j1939.log" -v primary="$work/primary.log" -v from="$start_time" -v to="$end_time" '
  function hex(text,   i, value) { value = 0
    for (i = 1; i <= length(text); ++i) value = value * 16 + index("0123456789ABCDEF", toupper(substr(text, i, 1))) - 1
    return value }
  BEGIN {
    span = to - from
    while ((getline line < j1939) > 0) {
      split(line, f, " "); stamp = substr(f[1], 2, length(f[1]) - 2) + 0
      if (stamp >= from && stamp <= to) j1939_frames++ }
    while ((getline line < primary) > 0) {
      split(line, f, " "); stamp = substr(f[1], 2, length(f[1]) - 2) + 0
      if (stamp < from || stamp > to) continue
      split(f[3], idd, "#"); id = hex(idd[1]); primary_frames++
      if (id % 256 != 0) continue  # not the gateway
      pgn = int(id / 256) % 262144
      # 127488 and 127493 are single frames (their first byte is the instance); the
      # others are fast packets, counted by their first frame (sequence byte 0).
      if (pgn == 127488 || pgn == 127493) sent[pgn]++
      else if ((pgn == 127489 || pgn == 127498) && hex(substr(idd[2], 1, 2)) % 32 == 0) sent[pgn]++ }
    printf "measured            %.1f s\n", span
    printf "J1939 frames        %d (%.0f/s)\n", j1939_frames, j1939_frames / span
    printf "primary frames      %d (%.0f/s)\n", primary_frames, primary_frames / span
    for (i = 1; i <= 4; ++i) { pgn = i == 1 ? 127488 : i == 2 ? 127489 : i == 3 ? 127493 : 127498
      printf "%d messages      %d (%.1f/s, two engines)\n", pgn, sent[pgn], sent[pgn] / span }
  }'
echo "frames lost         $((drops_end - drops_start)) (dropped by the gateway's bus endpoints)"
awk -v a="$cpu_start" -v b="$cpu_end" -v hz="$hz" -v from="$start_time" -v to="$end_time" \
  'BEGIN { cpu = (b - a) / hz; s = to - from; printf "gateway CPU         %.2f s in %.1f s (%.1f%% of one core)\n", cpu, s, 100 * cpu / s }'
kill -TERM "$sim" && wait "$sim" || true
tail -1 "$work/j1939sim.log"
