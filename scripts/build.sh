#!/usr/bin/env bash
# Configures and builds into build/ (or $ZEL_BUILD_DIR); extra arguments go to
# cmake. ZEL_BUILD_TYPE picks the build type (RelWithDebInfo), ZEL_TARGETS the
# targets (all of them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEL_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=${ZEL_BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
targets=()
for target in ${ZEL_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
