#!/usr/bin/env bash
# Runs a command in a private network namespace with only the loopback interface up, so that
# whatever it announces (Ableton Link multicasts on every interface) never leaves the machine.
# Root makes the namespace directly; other users through a user namespace where they may.
# Exits 77 (a skipped test for ctest) when no namespace can be made here.
set -uo pipefail
if unshare -n true 2>/dev/null; then
  flags=-n
elif unshare -rn true 2>/dev/null; then
  flags=-rn
else
  echo "skipped: no private network namespace can be made here (unshare -n needs root or user namespaces)" >&2
  exit 77
fi
exec unshare "$flags" bash -c 'ip link set lo up && exec "$@"' private-net "$@"
