#!/usr/bin/env bash
# Both emulated buses at full load (about 1,800 frames/s each, simulated
# devices) while sixteen TCP stream clients are connected: 4 RAW, 4 ASCII
# RAW, 4 message log and 3 ZQ clients that read, and one ASCII RAW client
# that never reads. Reports, per client kind, what each reading client
# received against what the buses carried, the gateway's CPU use and its peak
# memory, and how long frames take from the primary to the secondary bus.
#   scripts/stream_load.sh [BUILD_DIR] [SECONDS] [RATE]
set -euo pipefail
source "$(dirname "$0")/load_common.sh"
log_port=$((base + 2)) raw_port=$((base + 3)) ascii_port=$((base + 4))
sed -e "s|<LOG_TCP>10130<|<LOG_TCP>$log_port<|" -e "s|<RAW_TCP>10120<|<RAW_TCP>$raw_port<|" \
    -e "s|<ASCIIRAW_TCP>10121<|<ASCIIRAW_TCP>$ascii_port<|" -e "s|<N0183_TCP>10110<|<N0183_TCP>$((base + 5))<|" \
    "$root/examples/ZELConfig.xml" > "$ZEL_HOME/ZELConfig.xml"
start_gateway
sleep 2  # start-up claims and requests settle

clients=()
client() {  # KIND PORT NAME [--stall]
  "$build/tools/zelstream" "$1" "$2" --count "${@:4}" > "$work/$3.count" 2> "$work/$3.err" &
  clients+=($!)
}
for i in 1 2 3 4; do client raw "$raw_port" raw$i; client ascii "$ascii_port" ascii$i; client log "$log_port" log$i; done
for i in 1 2 3; do client zq "$ZEL_LINK_PORT" zq$i; done
client ascii "$ascii_port" stalled --stall
until [ "$(grep -c "added for" "$work/gateway.log")" -ge 16 ]; do sleep 0.1; done
sleep 1

"$build/tools/zelcan" dump vcan0 > "$work/primary.log" &
dump0=$!
"$build/tools/zelcan" dump vcan1 > "$work/secondary.log" &
dump1=$!
sleep 0.5
cpu_start=$(ticks)
"$build/bench/bridge_latency" vcan0 vcan1 "$seconds" > "$work/latency.txt" &
latency=$!
"$build/tools/n2ksim" --bus vcan1 --all --rate "$rate" --seed 2 --duration "$seconds" --quiet > /dev/null &
"$build/tools/n2ksim" --bus vcan0 --all --rate "$rate" --duration "$seconds" --quiet > /dev/null
sleep 2  # the last frames reach the clients (50 ms passes)
cpu_end=$(ticks)
peak_kb=$(awk '/VmHWM/ {print $2}' "/proc/$gateway/status")
wait "$latency" || true
kill "$dump0" "$dump1"
sleep 0.5
kill "${clients[@]}"
wait "${clients[@]}" 2>/dev/null || true
"$build/tools/zelctl" send EXIT > /dev/null || true
wait "$gateway" || true

primary=$(wc -l < "$work/primary.log")
secondary=$(wc -l < "$work/secondary.log")
# Messages the gateway published: its own frames on the secondary bus that
# start a message (every single frame; the first frame of a fast packet),
# without the network-management PGNs each node sends for itself.
published=$(awk '
  function hex(c) { return index("0123456789ABCDEF", toupper(c)) - 1 }
  { split($3, idd, "#"); id = idd[1]; if (substr(id, 7, 2) != "00") next
    pf = hex(substr(id, 3, 1)) * 16 + hex(substr(id, 4, 1))
    pgn = (hex(substr(id, 2, 1)) % 4) * 65536 + pf * 256 + (pf >= 240 ? hex(substr(id, 5, 1)) * 16 + hex(substr(id, 6, 1)) : 0)
    if (pgn == 59904 || pgn == 60928 || pgn == 126464 || pgn == 126993 || pgn == 126996 || pgn == 126998) next
    # The simulated devices fast-packet PGNs: only frame 0 of each message counts.
    if ((pgn == 129029 || pgn == 127489) && (hex(substr(idd[2], 1, 1)) * 16 + hex(substr(idd[2], 2, 1))) % 32 != 0) next
    n++ } END { print n + 0 }' "$work/secondary.log")

awk -v n="$primary" -v s="$seconds" 'BEGIN { printf "frames on primary bus    %d (%.0f/s)\n", n, n / s }'
printf "frames on secondary bus  %d\n" "$secondary"
printf "messages published       %d\n" "$published"
report() {  # KIND EXPECTED NAMES...
  local kind=$1 expected=$2; shift 2
  for name in "$@"; do
    got=$(cat "$work/$name.count" 2>/dev/null || echo 0)
    printf "%-8s %-8s received %8d of %8d  missed %d\n" "$kind" "$name" "$got" "$expected" $((expected - got))
  done
}
report raw "$primary" raw1 raw2 raw3 raw4
report ascii "$primary" ascii1 ascii2 ascii3 ascii4
report log "$published" log1 log2 log3 log4
report zq "$published" zq1 zq2 zq3
cat "$work/latency.txt"
echo "stalled ASCII RAW client: $(grep -c "client is not reading" "$work/gateway.log") overflow line(s) from the gateway"
hz=$(getconf CLK_TCK)
awk -v a="$cpu_start" -v b="$cpu_end" -v hz="$hz" -v s="$seconds" -v kb="$peak_kb" \
  'BEGIN { cpu = (b - a) / hz; printf "gateway CPU              %.2f s in %d s (%.1f%% of one core)\ngateway peak memory      %.1f MiB\n", cpu, s + 2, 100 * cpu / (s + 2), kb / 1024 }'
