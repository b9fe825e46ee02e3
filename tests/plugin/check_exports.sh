#!/usr/bin/env bash
# Checks a built plugin library itself: its dynamic symbols define its descriptor function
# (lv2_descriptor, or the one given: lv2ui_descriptor for the UI) and nothing else, and it
# needs no library of a graphical interface or an audio server.
#   check_exports.sh LIBRARY [SYMBOL]
set -euo pipefail
library=$1
symbol=${2:-lv2_descriptor}
defined=$(nm -D --defined-only "$library" | awk '{print $NF}' | sort)
if [ "$defined" != "$symbol" ]; then
  echo "the plugin exports more than $symbol:" >&2
  echo "$defined" >&2
  exit 1
fi
needed=$(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
echo "needs: $(echo $needed)"
if echo "$needed" | grep -E '^lib(Qt|X11|xcb|gtk|gdk|GL|EGL|wayland|jack|asound|pulse)'; then
  echo "the plugin links an interface or audio server library" >&2
  exit 1
fi
