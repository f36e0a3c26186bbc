# Shared by the OneNet scripts (sourced): two network namespaces joined by a
# veth link, a gateway home with OneNet switched on, and a gateway started in
# a namespace. Needs root and the ip tool. Expects root and build to be set.
# The link's ends are onenet0 in both namespaces, fe80::a on the first and
# fe80::b on the second, without duplicate-address detection; the machine's
# own namespace never holds them.

# onenet_pair_up A B [held]: makes namespaces A and B and the link between
# them; "held" leaves B's end down (with its address: an interface loses its
# link-local addresses when it goes down, not when it comes up).
onenet_pair_up() {
  ip netns add "$1"
  ip netns add "$2"
  ip -n "$1" link add onenet0 type veth peer name onenet0 netns "$2"
  local ns address
  for ns in "$1=fe80::a" "$2=fe80::b"; do
    address=${ns#*=}
    ns=${ns%%=*}
    ip -n "$ns" link set lo up
    # Only the fixed address: no second link-local one made from the MAC.
    ip -n "$ns" link set onenet0 addrgenmode none
    ip netns exec "$ns" sysctl -q -w net.ipv6.conf.onenet0.accept_dad=0
    ip -n "$ns" addr add "$address/64" dev onenet0 nodad
    [ "$ns" = "$2" ] && [ "${3:-}" = held ] || ip -n "$ns" link set onenet0 up
  done
}

# onenet_pair_down A B: removes both namespaces, and with them the link.
onenet_pair_down() {
  ip netns delete "$1" 2> /dev/null || true
  ip netns delete "$2" 2> /dev/null || true
}

# onenet_home DIR STATE KEY: the sample configuration with OneNet enabled and
# active in STATE, messages from OneNet bridged to the primary bus, and the
# master key KEY (Base64) when STATE is neither open nor unpaired.
onenet_home() {
  mkdir -p "$1/vcan"
  sed -e '/<onenet>/,/<\/onenet>/{s|<is_enabled>[^<]*<|<is_enabled>True<|;s|<is_active>[^<]*<|<is_active>True<|}' \
      -e "/<onenet>/,/<\/onenet>/s|<state>[^<]*<|<state>$2<|" \
      -e '/<bridged>/,/<\/bridged>/s|<setting>[^<]*<|<setting>allow<|' \
      "$root/examples/ZELConfig.xml" > "$1/ZELConfig.xml"
  case $2 in
    open | unpaired) ;;
    *) printf '%s\n' "$3" > "$1/onenetkey" ;;
  esac
}

# onenet_in NS HOME: sets in_ns to the command prefix that runs a program in
# namespace NS with the environment of the gateway whose home is HOME (its
# emulated buses, no board). Started with & the program's process id is $!
# (ip netns exec and env hand over their process).
onenet_in() {
  in_ns=(ip netns exec "$1" env ZEL_HOME="$2" ZEL_VCAN_DIR="$2/vcan" ZEL_ONENET_IF=onenet0
    ZEL_I2C="$2/none" ZEL_SERIAL="$2/none" ZEL_GPIO_SYSFS="$2/none")
}

# onenet_gateway NS HOME: starts the gateway of HOME in NS, its console in
# HOME/console.log, sends START and waits for the service loop; sets gateway
# to its process id.
onenet_gateway() {
  onenet_in "$1" "$2"
  "${in_ns[@]}" "$build/app/zelgateway" --home "$2" > "$2/console.log" 2>&1 &
  gateway=$!
  local tries=0
  until grep -qs "Starting service loop" "$2/console.log"; do
    "${in_ns[@]}" "$build/tools/zelctl" send START > /dev/null 2>&1 || true
    tries=$((tries + 1))
    [ "$tries" -lt 100 ] || { echo "the gateway in $1 did not start; see $2/console.log" >&2; return 1; }
    sleep 0.2
  done
}
