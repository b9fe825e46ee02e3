#!/usr/bin/env bash
# Installs what is missing, builds and starts Brume62. Arguments go to brume62; without any,
# the master opens with the acid demo rack loaded (press Start). Without a display there is
# nothing to play on, so the demo rack is rendered to a WAV file instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$root/build"
brume62="$root/build/app/brume62"
demo="$root/data/racks/acid-drums.b62rack"
if [ $# -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  out="$root/build/brume62-demo.wav"
  "$brume62" render "$demo" --loops 8 --out "$out"
  echo
  echo "No display here, so Brume62 cannot open its windows."
  echo "Instead it rendered the demo rack $(basename "$demo") to:"
  echo "  $out"
  echo "Play that file with any audio player. On a desktop, scripts/run.sh starts the rack."
  exit 0
fi
if [ $# -eq 0 ]; then
  set -- "$demo"
fi
exec "$brume62" "$@"
