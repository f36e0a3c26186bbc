#!/usr/bin/env bash
# NMEA 2000 into NMEA 0183 at full bus load: n2ksim puts every kind of device
# (one of each from gnss to battery, an AIS receiver and a plotter) on the
# primary emulated bus at RATE times their usual rates, paced as real
# controllers (about 1,800 frames/s at the default 17, what a 250 kbit/s bus
# carries); the gateway bridges them to its secondary side. Three runs of
# SECONDS each, with a fresh gateway:
#  - none:  no PGN-to-sentence pair, the cost of bridging alone;
#  - every: every pair the sample configuration lists (those it leaves
#    commented out included) builds its sentences, and the talker writes them
#    to the serial port at 4,800 baud, a pseudo-terminal here
#    (bench/n0183_pty listens);
#  - hs:    the same at 38,400 baud.
# Reported over the middle of each run (from 3 s after the devices start, when
# the gateway knows them all, to 2 s before they stop): the frames on the bus,
# the sentences a TCP client of the NMEA 0183 port received per second (each
# type's too), those the serial port carried and the rest, which it dropped
# (it keeps a second's worth, the newest), and the gateway's CPU use.
#   scripts/n0183_out_load.sh [BUILD_DIR] [SECONDS] [RATE]
set -euo pipefail
source "$(dirname "$0")/load_common.sh"
rate=${3:-17}
n0183_port=$((base + 5))
every=$(grep -o '<out>[0-9]*[A-Z]*</out>' "$root/examples/ZELConfig.xml" | sort -u | tr -d '\n')
hz=$(getconf CLK_TCK)
window=$((seconds - 5))

# Lines "<seconds since 1970> ..." of FILE from T0 to T1, per second.
per_second() {  # FILE T0 T1
  awk -v t0="$2" -v t1="$3" '{ stamp = $1 } stamp ~ /^\(/ { stamp = substr(stamp, 2, length(stamp) - 2) }
    stamp + 0 >= t0 && stamp + 0 <= t1 { n++ } END { printf "%.1f", n / (t1 - t0) }' "$1"
}

run() {  # NAME PAIRS SERIAL_TYPE (empty: no serial port)
  local name=$1 pairs=$2 serial_type=$3 pty=
  if [ -n "$serial_type" ]; then
    "$build/bench/n0183_pty" $((seconds + 10)) > "$work/$name.serial" &
    pty=$!
    until [ -s "$work/$name.serial" ]; do sleep 0.1; done
    export ZEL_SERIAL=$(head -1 "$work/$name.serial")
  fi
  sed -e "s|<LOG_TCP>10130<|<LOG_TCP>$((base + 2))<|" -e "s|<RAW_TCP>10120<|<RAW_TCP>$((base + 3))<|" \
      -e "s|<ASCIIRAW_TCP>10121<|<ASCIIRAW_TCP>$((base + 4))<|" -e "s|<N0183_TCP>10110<|<N0183_TCP>$n0183_port<|" \
      -e "s|<serial_type>N0183</serial_type>|<serial_type>${serial_type:-N0183}</serial_type>|" \
      -e "/<out>/d" -e "s|</n0183>|$pairs</n0183>|" "$root/examples/ZELConfig.xml" > "$ZEL_HOME/ZELConfig.xml"
  start_gateway
  sleep 2  # start-up claims and requests settle
  "$build/tools/zelcan" dump vcan0 --timeout $((seconds + 5)) > "$work/$name.bus" &
  local dump=$!
  "$build/tools/n2ksim" --bus vcan0 --all --device ais --device plotter --rate "$rate" --paced \
      --duration "$seconds" --quiet > /dev/null &
  local sim=$!
  sleep 3
  local cpu_start cpu_end start end
  cpu_start=$(ticks)
  start=$(date +%s.%N)
  "$build/tools/zelstream" ascii "$n0183_port" --duration "$window" > "$work/$name.sentences"
  cpu_end=$(ticks)
  end=$(date +%s.%N)
  wait "$sim" || true
  wait "$dump" || true
  "$build/tools/zelctl" send EXIT > /dev/null || true
  wait "$gateway" || true
  [ -z "$pty" ] || kill "$pty" 2> /dev/null || true
  export ZEL_SERIAL=$work/none

  echo "$name  bus $(per_second "$work/$name.bus" "$start" "$end") frames/s"
  awk -v name="$name" -v w="$window" -v c0="$cpu_start" -v c1="$cpu_end" -v hz="$hz" '
    { type = substr($0, 4, 3); count[type]++; n++ }
    END {
      printf "%s  NMEA 0183 client got %d sentences in %d s, %.1f/s\n", name, n, w, n / w
      if (n > 0) {
        line = sprintf("%s  per type/s:", name)
        for (type in count) line = line sprintf(" %s %.1f", type, count[type] / w)
        print line
      }
      cpu = (c1 - c0) / hz
      printf "%s  gateway CPU %.2f s in %d s (%.1f%% of one core)\n", name, cpu, w, 100 * cpu / w
    }' "$work/$name.sentences"
  if [ -n "$serial_type" ]; then
    local carried
    carried=$(per_second "$work/$name.serial" "$start" "$end")
    awk -v name="$name" -v type="$serial_type" -v got="$(wc -l < "$work/$name.sentences")" -v w="$window" \
        -v carried="$carried" \
        -v told="$(grep -c "serial port overloaded" "$work/gateway.log")" 'BEGIN {
      printf "%s  serial (%s) carried %.1f sentences/s, dropped %.1f/s; overload lines %d\n", name,
             type, carried, got / w - carried, told }'
  fi
  echo "$name  client-queue overflow lines: $(grep -c "client is not reading" "$work/gateway.log")"
}
run none "" ""
run every "$every" N0183
run hs "$every" N0183HS
