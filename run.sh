#!/usr/bin/env bash
# Sets everything up, builds, prepares a home directory and runs the gateway
# with zelctl standing in for the module's front end. Ctrl-C stops both.
#   ./run.sh [--simulate]   also simulated devices on the emulated primary bus
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
build=${ZEL_BUILD_DIR:-$root/build}

export ZEL_HOME=${ZEL_HOME:-$root/run/home}
export ZEL_VCAN_DIR=${ZEL_VCAN_DIR:-$root/run/vcan}
mkdir -p "$ZEL_HOME" "$ZEL_VCAN_DIR"
[ -f "$ZEL_HOME/ZELConfig.xml" ] || cp "$root/examples/ZELConfig.xml" "$ZEL_HOME/ZELConfig.xml"

# Own process group for the gateway, so Ctrl-C reaches it only as the exit command.
setsid "$build/app/zelgateway" --home "$ZEL_HOME" &
gateway=$!
"$build/tools/zelctl" start --persist "$ZEL_HOME/persistent.json" &
ctl=$!
if [ "${1:-}" = "--simulate" ]; then
  "$build/tools/n2ksim" --bus vcan0 --all --quiet > /dev/null &
  sim=$!
fi
echo "run.sh: watch the primary bus with  $build/tools/zelstream ascii 10121  (or log 10130, raw 10120)"
echo "run.sh: the NMEA 0183 sentences made from it with  $build/tools/zelstream n0183 10110"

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
kill -TERM "$ctl" ${sim:-} 2>/dev/null || true
wait "$ctl" 2>/dev/null || true
echo "zelgateway exited with status $status"
exit "$status"
