#!/usr/bin/env bash
# Sets everything up, builds, prepares a home directory and runs the gateway
# with zelctl standing in for the module's front end. Ctrl-C stops both.
#   ./run.sh [--simulate]   also simulated devices on the emulated primary bus and a
#                           simulated MCU feeding the sample sensor slots
#   ./run.sh --simulate-rules
#                           the sample rule set (home run/home-rules): the simulated MCU
#                           swings the inputs the rules watch and an engine comes and goes
#   ./run.sh --simulate-engines
#                           the J1939 engine gateway (home run/home-engines) with two
#                           simulated engines, fuel-flow meters and a battery monitor
#                           on the emulated can1
#   ./run.sh [--simulate] --web
#                           the simulated boat of --simulate with zelweb as the front end:
#                           the dashboard on http://127.0.0.1:8047/ (ZEL_WEB_PORT)
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
build=${ZEL_BUILD_DIR:-$root/build}

web=
for arg in "$@"; do [ "$arg" = "--web" ] && web=1; done
mode=${1:-}
[ "$mode" = "--web" ] && mode=--simulate  # the dashboard alone shows the simulated boat
engines= rules= scenario=$root/examples/mcusim-scenario.txt
[ "$mode" = "--simulate-engines" ] && engines=1
[ "$mode" = "--simulate-rules" ] && rules=1 scenario=$root/examples/mcusim-rules-scenario.txt
export ZEL_HOME=${ZEL_HOME:-$root/run/home${engines:+-engines}${rules:+-rules}}
export ZEL_VCAN_DIR=${ZEL_VCAN_DIR:-$root/run/vcan}
mkdir -p "$ZEL_HOME" "$ZEL_VCAN_DIR"
if [ ! -f "$ZEL_HOME/ZELConfig.xml" ]; then
  if [ -n "$engines" ]; then
    "$root/scripts/engine_config.sh" "$ZEL_HOME/ZELConfig.xml"
  else
    cp "$root/examples/ZELConfig.xml" "$ZEL_HOME/ZELConfig.xml"
  fi
fi
if [ -n "$engines" ]; then
  # The emulated can1 exists only when its directory does, as a fitted controller. Its own
  # session, as the MCU's below: Ctrl-C must not take the engines away from a running gateway.
  mkdir -p "$ZEL_VCAN_DIR/can1"
  setsid "$build/tools/j1939sim" --bus can1 --engines 2 --dfm 1001 --dfm 1002 --kbm 5001@141:configured \
    > "$root/run/j1939sim.log" &
  j1939=$!
fi

if [ "$mode" = "--simulate" ] || [ -n "$rules" ]; then
  # The simulated MCU stands in for the board: the I2C socket and GPIO root must be there
  # before the gateway looks for its MCU. Its own session, as the gateway's: Ctrl-C must not
  # take the MCU away from a gateway that is still running.
  mcudir=$root/run/mcu
  rm -rf "$mcudir" && mkdir -p "$mcudir"
  export ZEL_I2C=$mcudir/i2c ZEL_GPIO_SYSFS=$mcudir/gpio
  setsid "$build/tools/mcusim" --socket "$ZEL_I2C" --gpio "$ZEL_GPIO_SYSFS" --model 0x12 \
    --scenario "$scenario" > "$mcudir/mcusim.log" &
  mcu=$!
  for _ in $(seq 50); do [ -S "$ZEL_I2C" ] && break; sleep 0.1; done
fi

# Own process group for the gateway, so Ctrl-C reaches it only as the exit command.
setsid "$build/app/zelgateway" --home "$ZEL_HOME" &
gateway=$!
if [ -n "$web" ]; then
  "$build/tools/zelweb" --start --persist "$ZEL_HOME/persistent.json" --port "${ZEL_WEB_PORT:-8047}" &
else
  "$build/tools/zelctl" start --persist "$ZEL_HOME/persistent.json" &
fi
ctl=$!
if [ "$mode" = "--simulate" ]; then
  # The tank and the battery on instance 1: instance 0 is the sample slots' own.
  "$build/tools/n2ksim" --bus vcan0 --device gnss --device compass --device wind --device depth --device engine \
    --device tank:1 --device temperature --device battery:1 --quiet > /dev/null &
  sim=$!
fi
if [ -n "$rules" ]; then
  # An engine that runs for 90 s and is switched off for 60 s, over and over (its own
  # process group, so that stopping it stops the engine of the moment too).
  setsid bash -c "while :; do '$build/tools/n2ksim' --bus vcan0 --device engine --duration 90 --quiet; sleep 60; done" \
    > /dev/null &
  engine=$!
fi
[ -z "$web" ] || echo "run.sh: the dashboard is on  http://127.0.0.1:${ZEL_WEB_PORT:-8047}/"
echo "run.sh: watch the primary bus with  $build/tools/zelstream ascii 10121  (or log 10130, raw 10120)"
echo "run.sh: the NMEA 0183 sentences made from it with  $build/tools/zelstream n0183 10110"
if [ -n "$engines" ]; then
  echo "run.sh: the engines with  $build/tools/zelctl send J1939 0  (or J1939 11, DFM, KBM); j1939sim logs to run/j1939sim.log"
  echo "run.sh: the fuel meters and battery monitor need bus/bridge_type DS in $ZEL_HOME/ZELConfig.xml"
fi
if [ -n "$rules" ]; then
  echo "run.sh: the rules' values with  $build/tools/zelctl send VARS ;  the alerts (126983, 126985) with  $build/tools/zelstream log 10130 | grep ' 12698[35] '"
  echo "run.sh: the charger relay (TP 4) in $mcudir/mcusim.log; edit $ZEL_HOME/ZELConfig.xml and  $build/tools/zelctl send RELOADVARS"
fi
if [ -n "${mcu:-}" ]; then
  echo "run.sh: the sensor slots with  $build/tools/zelctl send SLOTS ;  the simulated MCU logs to $mcudir/mcusim.log"
fi

stopping=0
stop() {
  stopping=1
  trap - INT TERM
  kill -TERM "$ctl" ${sim:-} 2>/dev/null || true
  wait "$ctl" 2>/dev/null || true
  "$build/tools/zelctl" send EXIT >/dev/null 2>&1 || kill -TERM "$gateway" 2>/dev/null || true
}
trap stop INT TERM
status=0
wait "$gateway" || status=$?
# A trapped signal ends the first wait early; the second one gets the gateway's own status.
if [ "$stopping" = 1 ]; then status=0; wait "$gateway" || status=$?; fi
kill -TERM "$ctl" ${sim:-} ${mcu:-} ${j1939:-} 2>/dev/null || true
[ -z "${engine:-}" ] || kill -TERM -- "-$engine" 2>/dev/null || true
wait "$ctl" 2>/dev/null || true
# A later plain run bridges the secondary bus again.
[ -z "$engines" ] || { wait ${j1939:-} 2>/dev/null || true; rm -rf "$ZEL_VCAN_DIR/can1"; }
echo "zelgateway exited with status $status"
exit "$status"
