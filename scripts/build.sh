#!/usr/bin/env bash
# Configures and builds one build tree. Usage: scripts/build.sh [BUILD_DIR] [extra cmake options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
elif [ $# -gt 0 ]; then
  # An existing tree keeps its settings, except those asked for now (scripts/test.sh's
  # warnings-as-errors in a tree that scripts/run.sh configured, for one).
  cmake -S "$root" -B "$build" "$@"
fi
cmake --build "$build" -j"$(nproc)"
