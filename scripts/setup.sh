#!/usr/bin/env bash
# Installs the Debian packages the gateway builds and tests with, and the
# interoperability tests' decoder and parsers from the npm registry; quiet when all are there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
updated=false
apt_install() {
  $updated || $sudo_cmd apt-get update -qq
  updated=true
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "$@" >/dev/null
}

packages=(cmake g++ make pkg-config libpoco-dev libxml2-dev libssl-dev nlohmann-json3-dev
          libgtest-dev libgmock-dev libbenchmark-dev iproute2 clang libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  apt_install "${missing[@]}"
fi

# Node.js and npm run the interoperability tests' decoder and parsers
# (tests/interop). A machine that has them from elsewhere keeps its own:
# Debian's npm would conflict with them. Without them the tests report
# themselves skipped.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "setup: installing nodejs npm"
  apt_install nodejs npm || echo "setup: could not install nodejs and npm; the interoperability test will be skipped"
fi
interop=$root/tests/interop
npm_packages=(@canboat/canboatjs nmea-simple @signalk/nmea0183-signalk)
npm_missing=()
for p in "${npm_packages[@]}"; do
  [ -f "$interop/node_modules/$p/package.json" ] || npm_missing+=("$p")
done
if command -v npm >/dev/null && [ ${#npm_missing[@]} -gt 0 ]; then
  echo "setup: installing ${npm_missing[*]} into tests/interop/node_modules"
  # No install scripts: canboatjs's optional native CAN addon is not needed.
  (cd "$interop" && timeout 600 npm ci --ignore-scripts --no-audit --no-fund --loglevel=error) ||
    echo "setup: could not install ${npm_missing[*]}; the interoperability tests will be skipped"
fi

# The dashboard's browser test (tests/web): Debian's Chromium, and puppeteer-core
# to drive it. The driver never downloads a browser of its own (no install
# scripts); without either the test reports itself skipped.
if [ ! -x /usr/bin/chromium ]; then
  echo "setup: installing chromium"
  apt_install chromium || echo "setup: could not install chromium; the browser test will be skipped"
fi
web=$root/tests/web
if command -v npm >/dev/null && [ ! -f "$web/node_modules/puppeteer-core/package.json" ]; then
  echo "setup: installing puppeteer-core into tests/web/node_modules"
  (cd "$web" && PUPPETEER_SKIP_DOWNLOAD=1 timeout 600 npm ci --ignore-scripts --no-audit --no-fund --loglevel=error) ||
    echo "setup: could not install puppeteer-core; the browser test will be skipped"
fi
