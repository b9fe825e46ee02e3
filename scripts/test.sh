#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
#   scripts/test.sh                      the normal build (what CI runs)
#   scripts/test.sh --sanitize address   address + undefined behaviour sanitizers
#   scripts/test.sh --sanitize thread    thread sanitizer
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sanitize=""
if [ "${1:-}" = "--sanitize" ]; then
  sanitize=${2:?address or thread}
  shift 2
fi
"$root/scripts/deps.sh"
build=$root/build
[ -n "$sanitize" ] && build=$root/build-$sanitize
"$root/scripts/build.sh" "$build" -DBRUME62_SANITIZE="$sanitize" -DBRUME62_BENCH=OFF -DBRUME62_WERROR=ON
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 600 "$@"
