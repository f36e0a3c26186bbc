#!/usr/bin/env bash
# OneNet throughput and cost between two real gateways, each in a network
# namespace of its own joined by a veth link, in the open and the paired
# state. COMPASSES simulated compasses on gateway A's primary bus send 127250
# at RATE times their usual ten a second; A bridges each to OneNet (one multicast
# datagram, ESP in the paired state), B takes it to its own primary bus.
# Over SECONDS, after the first heading has crossed: headings sent on A's bus
# and arrived on B's, PGNs per second, each gateway's CPU seconds, and each
# gateway's resident memory with no peer yet, once its one peer is connected
# and the first headings have crossed, and after the run. Run by hand as root:
#   bench/onenet_e2e.sh [BUILD_DIR] [SECONDS] [RATE] [COMPASSES]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
seconds=${2:-20}
rate=${3:-1000}
compasses=${4:-1}
[ "$(id -u)" -eq 0 ] || { echo "needs root (network namespaces)" >&2; exit 1; }
source "$root/scripts/onenet_pair.sh"
work=$(mktemp -d)
ns_a=zelbench$$a ns_b=zelbench$$b
cleanup() {
  kill $(jobs -p) 2> /dev/null || true
  wait 2> /dev/null || true
  onenet_pair_down "$ns_a" "$ns_b"
  [ -n "${ZEL_LOAD_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
key=$(head -c 32 /dev/urandom | base64)
hz=$(getconf CLK_TCK)

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
# Whether gateway a or b lists PEER, "Connected" when WANT says so.
lists_peer() {
  local -n in=in_$1
  "${in[@]}" "$build/tools/zelctl" send ONENET G 2> /dev/null | grep -A1 "\"$2%onenet0\"" | grep -q "\"status\": \"$3"
}
# Headings (127250) in a candump -L log between two times, from SOURCE (hex).
headings() {
  awk -v from="$2" -v to="$3" -v source="$4" '{ stamp = substr($1, 2, length($1) - 2) + 0
    split($3, f, "#") } stamp >= from && stamp <= to && substr(f[1], 3, 4) == "F112" &&
    (source == "" || substr(f[1], 7, 2) == source) { n++ } END { print n + 0 }' "$1"
}

for state in open paired; do
  onenet_pair_up "$ns_a" "$ns_b" held  # no peer until both have started
  home_a=$work/$state-a home_b=$work/$state-b
  onenet_home "$home_a" "$state" "$key"
  onenet_home "$home_b" "$state" "$key"
  onenet_gateway "$ns_a" "$home_a"
  gateway_a=$gateway in_a=("${in_ns[@]}")
  onenet_gateway "$ns_b" "$home_b"
  gateway_b=$gateway in_b=("${in_ns[@]}")
  sleep 2
  rss_alone="$(rss_kib "$gateway_a") $(rss_kib "$gateway_b")"

  ip -n "$ns_b" link set onenet0 up
  # Open: heard is enough; paired: the group SA in hand.
  want=$([ "$state" = open ] && echo "" || echo Connected)
  devices=()
  for _ in $(seq "$compasses"); do devices+=(--device compass); done
  "${in_a[@]}" "$build/tools/n2ksim" --bus vcan0 "${devices[@]}" --rate "$rate" \
    --duration $((seconds + 120)) --quiet > /dev/null &
  compass=$!
  "${in_a[@]}" "$build/tools/zelcan" dump vcan0 --timeout $((seconds + 120)) > "$work/$state-a.log" &
  "${in_b[@]}" "$build/tools/zelcan" dump vcan0 --timeout $((seconds + 120)) > "$work/$state-b.log" &
  for _ in $(seq 240); do
    lists_peer a fe80::b "$want" && lists_peer b fe80::a "$want" &&
      grep -q " vcan0 09F11200#" "$work/$state-b.log" && break
    sleep 0.25
  done
  grep -q " vcan0 09F11200#" "$work/$state-b.log" ||
    { echo "$state: no heading crossed; consoles in $work (ZEL_LOAD_KEEP=1 keeps them)" >&2; exit 1; }
  rss_peer="$(rss_kib "$gateway_a") $(rss_kib "$gateway_b")"

  sleep 2  # past the start of the stream
  from=$(date +%s.%N)
  cpu_a=$(ticks "$gateway_a") cpu_b=$(ticks "$gateway_b")
  sleep "$seconds"
  to=$(date +%s.%N)
  cpu_a=$(($(ticks "$gateway_a") - cpu_a)) cpu_b=$(($(ticks "$gateway_b") - cpu_b))
  rss_after="$(rss_kib "$gateway_a") $(rss_kib "$gateway_b")"
  kill "$compass" 2> /dev/null || true
  sleep 0.5

  # The compasses are the only senders of headings on A's bus; on B's they come from B (address 0).
  sent=$(headings "$work/$state-a.log" "$from" "$to" "")
  arrived=$(headings "$work/$state-b.log" "$from" "$to" 00)
  awk -v state="$state" -v s="$seconds" -v sent="$sent" -v got="$arrived" -v a="$cpu_a" -v b="$cpu_b" -v hz="$hz" \
    -v alone="$rss_alone" -v peer="$rss_peer" -v after="$rss_after" 'BEGIN {
      split(alone, m0); split(peer, m1); split(after, m2)
      printf "%s: %d headings sent on A in %d s, %d arrived on B (%.1f%%), %.0f PGNs/s\n",
             state, sent, s, got, sent ? 100 * got / sent : 0, got / s
      printf "%s: CPU A %.2f s, B %.2f s (%.1f%% and %.1f%% of one core)\n",
             state, a / hz, b / hz, 100 * a / hz / s, 100 * b / hz / s
      printf "%s: RSS KiB A %d -> %d with its peer (%+d) -> %d after; B %d -> %d (%+d) -> %d\n",
             state, m0[1], m1[1], m1[1] - m0[1], m2[1], m0[2], m1[2], m1[2] - m0[2], m2[2] }'

  "${in_a[@]}" "$build/tools/zelctl" send EXIT > /dev/null 2>&1 || true
  "${in_b[@]}" "$build/tools/zelctl" send EXIT > /dev/null 2>&1 || true
  kill $(jobs -p) 2> /dev/null || true
  wait 2> /dev/null || true
  onenet_pair_down "$ns_a" "$ns_b"
done
