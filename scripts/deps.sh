#!/usr/bin/env bash
# Installs the Debian packages Brume62 needs to build, run and test, if any are missing.
set -euo pipefail
packages=(
  g++ cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  qt6-base-dev fonts-dejavu-core
  libjack-jackd2-dev jackd2 libasound2-dev libsndfile1-dev libsoxr-dev
  clang-format sox
  python3-mido desktop-file-utils shared-mime-info
  xvfb xdotool libx11-dev x11-utils
  ableton-link-dev liblo-dev iproute2
  lv2-dev liblilv-dev lilv-utils jalv sordi serdi
  # The plugin in a DAW (ardour7-lua) and beside another LV2 synthesizer (the benchmark).
  # Ardour brings about 75 packages, some 50 MB to fetch and 190 MB installed.
  ardour zynaddsubfx-lv2
)
missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
