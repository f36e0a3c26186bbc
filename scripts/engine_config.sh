#!/usr/bin/env bash
# Writes the sample configuration with its engine section switched on: the
# second controller carries J1939 (no bridged NMEA 2000 bus) and the engine
# gateway reads it.
#   scripts/engine_config.sh DESTINATION
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sed -e 's|<bridge_type>[^<]*</bridge_type>|<bridge_type></bridge_type>|' \
  -e '/<j1939>/,/<\/j1939>/ s|<source>[^<]*</source>|<source>J1939</source>|' \
  "$root/examples/ZELConfig.xml" > "$1"
