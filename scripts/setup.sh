#!/usr/bin/env bash
# Installs the Debian packages the gateway builds and tests with; quiet when all are there.
set -euo pipefail
packages=(cmake g++ make pkg-config libpoco-dev libxml2-dev libssl-dev nlohmann-json3-dev
          libgtest-dev libgmock-dev libbenchmark-dev iproute2 clang libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}" >/dev/null
fi
