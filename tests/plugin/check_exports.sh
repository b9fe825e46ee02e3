#!/usr/bin/env bash
# Checks the built plugin library itself: its dynamic symbols define lv2_descriptor and
# nothing else, and it needs no library of a graphical interface or an audio server.
set -euo pipefail
library=$1
defined=$(nm -D --defined-only "$library" | awk '{print $NF}' | sort)
if [ "$defined" != "lv2_descriptor" ]; then
  echo "the plugin exports more than lv2_descriptor:" >&2
  echo "$defined" >&2
  exit 1
fi
needed=$(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
echo "needs: $(echo $needed)"
if echo "$needed" | grep -E '^lib(Qt|X11|xcb|gtk|gdk|GL|EGL|wayland|jack|asound|pulse)'; then
  echo "the plugin links an interface or audio server library" >&2
  exit 1
fi
