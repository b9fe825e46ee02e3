#!/usr/bin/env bash
# Installs what is missing, builds and starts Brume62. Arguments go to brume62.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$root/build"
exec "$root/build/app/brume62" "$@"
