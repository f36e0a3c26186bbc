#!/usr/bin/env bash
# The gateway started and left alone with nothing on its buses: its CPU use.
#   scripts/idle_cpu.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
source "$(dirname "$0")/load_common.sh"
cp "$root/examples/ZELConfig.xml" "$ZEL_HOME/"
start_gateway
sleep 2
a=$(ticks); sleep "$seconds"; b=$(ticks)
"$build/tools/zelctl" send EXIT > /dev/null || true
wait "$gateway" || true
awk -v a=$a -v b=$b -v hz=$(getconf CLK_TCK) -v s=$seconds 'BEGIN { printf "idle CPU %.2f s in %d s (%.2f%%)\n", (b-a)/hz, s, 100*(b-a)/hz/s }'
