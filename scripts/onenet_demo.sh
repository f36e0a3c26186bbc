#!/usr/bin/env bash
# Two gateways talking OneNet, each in a network namespace of its own joined
# by a veth link (onenet0: fe80::a for A, fe80::b for B), with n2ksim's
# compass on A's primary bus. Shows B's primary bus, where A's headings
# arrive through OneNet (09F11200#, from B's address 0). Needs root and a
# build; Ctrl-C stops everything and removes the namespaces.
#   scripts/onenet_demo.sh [paired|open|unpaired]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEL_BUILD_DIR:-$root/build}
state=${1:-paired}
[ "$(id -u)" -eq 0 ] || { echo "needs root (network namespaces)" >&2; exit 1; }
source "$root/scripts/onenet_pair.sh"
work=$root/run/onenet
ns_a=zeldemoa ns_b=zeldemob
cleanup() {
  for home in "$ns_a=$work/a" "$ns_b=$work/b"; do
    onenet_in "${home%%=*}" "${home#*=}"
    "${in_ns[@]}" "$build/tools/zelctl" send EXIT > /dev/null 2>&1 || true
  done
  kill $(jobs -p) 2> /dev/null || true
  wait 2> /dev/null || true
  onenet_pair_down "$ns_a" "$ns_b"
}
trap cleanup EXIT
rm -rf "$work"
onenet_pair_up "$ns_a" "$ns_b"
key=$(head -c 32 /dev/urandom | base64)  # one master key, in both homes
onenet_home "$work/a" "$state" "$key"
onenet_home "$work/b" "$state" "$key"
onenet_gateway "$ns_a" "$work/a"
"${in_ns[@]}" "$build/tools/n2ksim" --bus vcan0 --device compass --quiet > /dev/null &
onenet_gateway "$ns_b" "$work/b"
cat << TEXT
OneNet $state between $ns_a (A) and $ns_b (B); consoles in $work/a and $work/b.
Peers:  ip netns exec $ns_a $build/tools/zelctl send ONENET G   (or $ns_b)
B's primary bus follows (Ctrl-C stops):
TEXT
"${in_ns[@]}" "$build/tools/zelcan" dump vcan0 || true
