#!/usr/bin/env bash
# Sets everything up, builds, and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
cd "${ZEL_BUILD_DIR:-$root/build}"
ctest --output-on-failure -j "$(nproc)"
