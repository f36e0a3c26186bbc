# Shared by the load scripts: a scratch home, emulated buses and ports of
# their own, and a gateway started the way the front end starts it.
# Sets: root build seconds rate work base; exports the gateway's overrides.
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
seconds=${2:-60}
rate=${3:-32}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; [ -n "${ZEL_LOAD_KEEP:-}" ] || rm -rf "$work"' EXIT
export ZEL_VCAN_DIR=$work/vcan ZEL_HOME=$work/home ZEL_I2C=$work/none ZEL_SERIAL=$work/none ZEL_GPIO_SYSFS=$work/none
base=$((20000 + RANDOM % 20000))
export ZEL_INTERPROCESS_PORT=$base ZEL_LINK_PORT=$((base + 1))
mkdir -p "$ZEL_VCAN_DIR" "$ZEL_HOME"

# Starts the gateway with $ZEL_HOME/ZELConfig.xml and waits for its service loop; sets gateway.
start_gateway() {
  "$build/app/zelgateway" > "$work/gateway.log" 2>&1 &
  gateway=$!
  sleep 0.5
  "$build/tools/zelctl" send START > /dev/null 2>&1 || true
  until grep -q "Starting service loop" "$work/gateway.log"; do sleep 0.1; done
}

# The gateway's user plus system CPU ticks so far.
ticks() { awk '{print $14 + $15}' "/proc/$gateway/stat"; }
