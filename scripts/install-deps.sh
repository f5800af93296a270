#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Tessarel need, only those missing.
# Idempotent; uses sudo when not run as root.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev            # benchmarks only: the reference DES-CBC
  libwxgtk3.2-dev
  libsqlite3-dev libsodium-dev   # sealed vaults: the container and the cryptography
  python3-nacl          # tests: the independent reader of sealed vaults
  age                   # benchmarks only: the peer of sealed vaults
  xvfb xauth xdotool x11-utils
  adwaita-icon-theme hicolor-icon-theme shared-mime-info fonts-dejavu-core
  # the Debian package and its checks: cpack's dependency list, lintian, the desktop entry's
  # and the software-centre metadata's validators
  dpkg-dev file lintian desktop-file-utils appstream
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
