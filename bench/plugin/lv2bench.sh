#!/usr/bin/env bash
# Debian's lv2bench (lilv-utils) on the plugin of the build tree, in 64- and 256-frame
# blocks, beside the Debian LV2 instrument it can host (ZynAddSubFX needs a worker, which
# lv2bench does not give; plugin_run_bench compares with it). lv2bench runs each plugin with
# its controls at their defaults and empty event inputs: the unit plays its own pattern at
# its own tempo. Usage: bench/plugin/lv2bench.sh BUILD [FRAMES]
set -euo pipefail
build=$(cd "${1:?usage: lv2bench.sh BUILD [FRAMES]}" && pwd) # lilv takes only absolute paths
frames=${2:-4800000} # 100 s at 48 kHz
command -v lv2bench >/dev/null || { echo "lv2bench is not installed (lilv-utils)" >&2; exit 1; }
export LV2_PATH="$build/lib/lv2:/usr/lib/lv2"
printf '%-40s %6s %10s %14s\n' plugin block seconds "% of a core"
for uri in urn:brume62:303 https://community.ardour.org/node/7596; do
  for block in 64 256; do
    line=$(lv2bench -b "$block" -n "$frames" "$uri" 2>/dev/null | tail -1)
    seconds=${line%% *}
    # lv2bench runs at 48 kHz.
    share=$(awk -v s="$seconds" -v n="$frames" 'BEGIN { printf "%.3f", 100 * s / (n / 48000) }')
    printf '%-40s %6s %10s %14s\n' "$uri" "$block" "$seconds" "$share"
  done
done
