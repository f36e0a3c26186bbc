#!/usr/bin/env bash
# Loads the primary emulated bus with simulated devices (about 1,800 frames/s
# of mixed single-frame and fast-packet traffic) while the gateway bridges to
# the secondary bus, then reports frames bridged and lost, fast-packet
# messages lost or split on the way, the gateway's receive-slot high-water
# mark and dropped transfers (STATUS 0 pairs slotshigh and xferdropped; "n/a"
# from a gateway without them), its CPU use, and how long frames take to cross.
#
# --boat adds a busy boat's traffic at the usual rates, each device from a
# process of its own as separate boxes on a bus: an AIS receiver relaying 30
# vessels (class A and B positions and static data, all fast packets from one
# address), two more GNSS and a plotter navigating a route. With --boat every
# simulator is paced (n2ksim --paced: one frame a millisecond per device, as
# controllers wait for a real bus), so the frames of different devices'
# messages interleave and the gateway holds many transfers at once; without
# it each message crosses the emulated bus in one burst.
#   scripts/bridge_load.sh [--boat] [BUILD_DIR] [SECONDS] [RATE]
set -euo pipefail
boat=
paced=()
if [ "${1:-}" = --boat ]; then
  boat=1
  paced=(--paced)
  shift
fi
source "$(dirname "$0")/load_common.sh"
cp "$root/examples/ZELConfig.xml" "$ZEL_HOME/"
"$build/tools/zelcan" dump vcan0 --timeout $((seconds + 15)) > "$work/primary.log" &
"$build/tools/zelcan" dump vcan1 --timeout $((seconds + 15)) > "$work/secondary.log" &
start_gateway

cpu_start=$(ticks)
"$build/bench/bridge_latency" vcan0 vcan1 "$seconds" > "$work/latency.txt" &
latency=$!
boat_devices=()
if [ -n "$boat" ]; then
  for device in ais@60 gnss:1@61 gnss:2@62 plotter@63; do
    "$build/tools/n2ksim" --bus vcan0 --device "$device" --seed 3 --duration "$seconds" --quiet "${paced[@]}" > /dev/null &
    boat_devices+=($!)
  done
fi
"$build/tools/n2ksim" --bus vcan0 --all --rate "$rate" --duration "$seconds" --quiet "${paced[@]}"
for device in "${boat_devices[@]}"; do wait "$device" || true; done
wait "$latency" || true
sleep 2
cpu_end=$(ticks)
status=$("$build/tools/zelctl" send STATUS 0 2> /dev/null || true)
"$build/tools/zelctl" send EXIT > /dev/null || true
wait "$gateway" || true

# Per PGN, inside a window that starts a second after that PGN's first bridged
# frame (the gateway holds a stream back until it knows the sender) and ends a
# second before the devices stop: the frames the devices sent against the
# frames the gateway sent on the secondary bus, the latter window shifted by
# the typical bridging delay (the median the latency probe measured). Network
# messages are not bridged.
delay=$(awk '/^latency/ { print $4 / 1000 }' "$work/latency.txt")
awk -v primary="$work/primary.log" -v secondary="$work/secondary.log" -v delay="${delay:-0.005}" '
  function hex(c) { return index("0123456789ABCDEF", toupper(c)) - 1 }
  # Data page and PDU format, plus PDU specific for broadcast formats; priority and source dropped.
  function pgn(id,   page, pf) { page = hex(substr(id, 2, 1)) % 4; pf = substr(id, 3, 2)
    return page (hex(substr(pf, 1, 1)) * 16 + hex(substr(pf, 2, 1)) < 240 ? pf "00" : pf substr(id, 5, 2)) }
  function parse(line) { split(line, f, " "); split(f[3], idd, "#"); key = pgn(idd[1])
    stamp = substr(f[1], 2, length(f[1]) - 2) + 0 }
  BEGIN {
    while ((getline line < secondary) > 0) { parse(line); if (!(key in first) || stamp < first[key]) first[key] = stamp }
    while ((getline line < primary) > 0) { parse(line); total++; if (stamp > last) last = stamp }
    close(primary); close(secondary)
    while ((getline line < primary) > 0) {
      parse(line); own = substr(idd[1], 7, 2) == "00"  # the gateway itself on the primary bus
      if (!own && (key in first) && stamp >= first[key] + 1 && stamp <= last - 1) expected[key]++ }
    while ((getline line < secondary) > 0) {
      parse(line); all++
      if ((key in first) && stamp >= first[key] + 1 + delay && stamp <= last - 1 + delay) got[key]++ }
    for (key in expected) { exp_all += expected[key]; got_all += got[key]; if (got[key] < expected[key]) lost += expected[key] - got[key]; if (ENVIRON["ZEL_LOAD_DEBUG"]) print key, expected[key], got[key] + 0 }
    printf "frames on primary   %d\n", total
    printf "frames bridged      %d in all; %d of %d in the measured window\n", all, got_all, exp_all
    printf "frames lost         %d\n", lost + 0
  }'
"$build/bench/bridge_messages" "$work/primary.log" "$work/secondary.log" "${delay:-0.005}"
awk '$2 == "=" { value[$1] = $3 }
  END { for (i = 1; i <= 2; ++i) { key = i == 1 ? "slotshigh" : "xferdropped"
          printf "%-19s %s\n", key, key in value ? value[key] : "n/a" } }' <<< "$status"
hz=$(getconf CLK_TCK)
awk -v a="$cpu_start" -v b="$cpu_end" -v hz="$hz" -v s="$seconds" -v n="$(wc -l < "$work/primary.log")" \
  'BEGIN { cpu = (b - a) / hz; printf "primary rate        %.0f frames/s\ngateway CPU         %.2f s in %d s (%.1f%% of one core)\n", n / s, cpu, s, 100 * cpu / s }'
cat "$work/latency.txt"
