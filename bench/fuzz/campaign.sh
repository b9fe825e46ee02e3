#!/usr/bin/env bash
# A fuzzing campaign: every fuzz target for MINUTES minutes (default 10) each, one after the
# other, under the address and undefined behaviour sanitizers, starting from the committed
# corpus. Afterwards the corpus of each target is merged and minimised back into
# tests/fuzz/corpus/<target> (libFuzzer's -merge=1), crash inputs land in
# tests/fuzz/crashes/<target>/ (the replay tests run them from then on), and a table gives
# the executions per target.
#
#   bench/fuzz/campaign.sh [MINUTES] [TARGET...]
#
# The fuzzers need clang; the build tree is $BUILD (default build-fuzz), configured here when
# missing. The runs are niced (NICE, default 19): the machine stays usable.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
minutes=${1:-10}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(message rack_file old_rack_file living_chunk midi_input preferences hub_dispatch nsm_osc)
fi
build=${BUILD:-$root/build-fuzz}
seconds=$((minutes * 60))

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBRUME62_FUZZ=ON -DBRUME62_BENCH=OFF
fi
nice -n 19 cmake --build "$build" -j2 --target "${targets[@]/#/fuzz_}"

logs=$(mktemp -d /tmp/brume62-fuzz.XXXXXX)
summary=()
for target in "${targets[@]}"; do
  # A target's corpus folder has its name, but for the session manager's (nsm).
  corpus=$root/tests/fuzz/corpus/$target
  [ "$target" = nsm_osc ] && corpus=$root/tests/fuzz/corpus/nsm
  crashes=$root/tests/fuzz/crashes/$target
  work=$logs/$target.corpus
  mkdir -p "$corpus" "$crashes" "$work"
  log=$logs/$target.log
  echo "== $target: $minutes min, log $log"
  status=0
  # Sanitizer reports and the target's own chatter go to the log through libFuzzer's copy of
  # standard error; -close_fd_mask keeps the target's output from flooding it.
  nice -n "${NICE:-19}" "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
    -close_fd_mask=3 -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 \
    -artifact_prefix="$crashes/" "$work" "$corpus" >"$log" 2>&1 || status=$?
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  # Merge: the committed corpus and what this run found, minimised to what adds coverage.
  merged=$logs/$target.merged
  mkdir -p "$merged"
  nice -n 19 "$build/tests/fuzz/fuzz_$target" -merge=1 -close_fd_mask=3 "$merged" "$corpus" "$work" \
    >>"$log" 2>&1 || true
  if [ -n "$(ls -A "$merged")" ]; then
    rm -f "$corpus"/*
    cp "$merged"/* "$corpus"/
  fi
  rmdir "$crashes" 2>/dev/null || true
  result="ok"
  if [ "$status" -ne 0 ]; then
    result="FOUND A FAULT (exit $status): $(ls -t "$crashes" 2>/dev/null | head -1), see $log"
  fi
  summary+=("$(printf '%-16s %14s executions  %5s corpus files  %s' "$target" "${executions:-?}" \
    "$(ls "$corpus" | wc -l)" "$result")")
done
echo
echo "Fuzzing campaign, $minutes min per target:"
printf '%s\n' "${summary[@]}"
