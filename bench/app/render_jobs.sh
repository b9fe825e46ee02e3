#!/usr/bin/env bash
# How much faster `brume62 render` is on several threads: eight synthesizers of a demo rack
# (followers, a song, drums) rendered with --jobs 1 and with --jobs N, each RUNS times, as
# multiples of real time from the median wall time; every file must be the same bytes.
#   bench/app/render_jobs.sh BUILD_DIR [SECONDS] [RUNS] [JOBS]
set -euo pipefail
build=${1:?build directory}
seconds=${2:-300}
runs=${3:-5}
jobs=${4:-$(nproc)}
binary=$build/app/brume62
rack=$(cd "$(dirname "$0")/../.." && pwd)/data/racks/sync-song-trio.b62rack
export BRUME62_DATA_DIR=$build/share/brume62
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

median_wall() { # jobs -> median seconds of wall time over the runs
  local n=$1 times=()
  for run in $(seq "$runs"); do
    local start end
    start=$(date +%s%N)
    "$binary" render "$rack" --synths 8 --seconds "$seconds" --jobs "$n" \
      --out "$dir/jobs-$n.wav" 2>/dev/null
    end=$(date +%s%N)
    times+=($((end - start)))
  done
  printf '%s\n' "${times[@]}" | sort -n |
    awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] / 1e9 }'
}

one=$(median_wall 1)
many=$(median_wall "$jobs")
cmp -s "$dir/jobs-1.wav" "$dir/jobs-$jobs.wav" || { echo "the renders differ"; exit 1; }
awk -v s="$seconds" -v one="$one" -v many="$many" -v jobs="$jobs" 'BEGIN {
  printf "8 synths, %d s: --jobs 1 %.3f s (%.0fx real time), --jobs %d %.3f s (%.0fx real time): %.2fx faster, same bytes\n",
         s, one, s / one, jobs, many, s / many, one / many }'
