#!/usr/bin/env bash
# A long session on a full rack (see Soak.cpp for what it does and reports):
#   bench/app/soak.sh [MINUTES]        default 10
# Builds what it needs in $BUILD (default: the tree's build folder, with the benchmarks
# turned on), takes a 30 s baseline of trivial clients, then soaks for MINUTES minutes. Runs
# headless (Qt's offscreen platform) on a private jackd with the dummy driver, 256 frames;
# niced, so the machine stays usable.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
minutes=${1:-10}
build=${BUILD:-$root/build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake -S "$root" -B "$build" -DBRUME62_BENCH=ON >/dev/null
nice -n 19 cmake --build "$build" -j2 --target rack_soak brume62 drumkit jack_zero_client
export QT_QPA_PLATFORM=offscreen
seconds=$(awk -v m="$minutes" 'BEGIN { printf "%d", m * 60 }')
exec nice -n 19 "$build/bench/app/rack_soak" "$seconds" 30 256
