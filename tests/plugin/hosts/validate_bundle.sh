#!/usr/bin/env bash
# Validates every Turtle file of an LV2 bundle (the manifest, the plugin, its presets) against
# the LV2 schemas that lv2-dev installs, with lv2_validate (sord_validate underneath). Fails on
# any error or warning. Usage: validate_bundle.sh BUNDLE_DIR. Exits 77 (skipped) when
# lv2_validate is missing; scripts/deps.sh installs it.
set -euo pipefail
bundle=${1:?usage: validate_bundle.sh BUNDLE_DIR}
if ! command -v lv2_validate >/dev/null || ! command -v sord_validate >/dev/null; then
  echo "lv2_validate or sord_validate is not installed (scripts/deps.sh installs them): skipped"
  exit 77
fi
shopt -s nullglob
files=("$bundle"/*.ttl)
if [ ${#files[@]} -eq 0 ] || [ ! -f "$bundle/manifest.ttl" ]; then
  echo "no manifest.ttl in $bundle" >&2
  exit 1
fi
status=0
report=$(lv2_validate "${files[@]}" 2>&1) || status=$?
# It names every schema file it skips; the rest is what it found.
report=$(grep -v '^Skipping file ' <<<"$report" || true)
echo "$report"
if [ "$status" -ne 0 ] || grep -qi 'error\|warning' <<<"$(grep -v '^Found 0 errors' <<<"$report")"; then
  echo "${#files[@]} files of $bundle do not validate" >&2
  exit 1
fi
grep -q '^Found 0 errors' <<<"$report"
