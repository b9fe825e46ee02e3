#!/usr/bin/env bash
# Measures how long an instance takes from process start to playing ("pummp started"): the
# master, then a slave admitted by it. Sound goes to WAV files, so no device is needed.
#   bench/app/instance_startup.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:?build directory}
runs=${2:-5}
binary=$build/app/brume62
export BRUME62_DATA_DIR=$build/share/brume62

source "$(dirname "$0")/log_wait.sh"

for run in $(seq "$runs"); do
  dir=$(mktemp -d)
  chmod 700 "$dir"
  export BRUME62_RUNTIME_DIR=$dir/run XDG_DATA_HOME=$dir/data XDG_STATE_HOME=$dir/state
  start=$(now_ms)
  "$binary" --audio "wav:$dir/m.wav" 2>"$dir/m.log" &
  master=$!
  master_ms=$(wait_for_log "$dir/m.log" "pummp started" "$start")
  start=$(now_ms)
  "$binary" --audio "wav:$dir/s.wav" 2>"$dir/s.log" &
  slave=$!
  slave_ms=$(wait_for_log "$dir/s.log" "pummp started" "$start")
  echo "run $run: master ready ${master_ms} ms, slave admitted and playing ${slave_ms} ms"
  kill -TERM "$master"
  wait "$master" "$slave" 2>/dev/null || true
  rm -rf "$dir"
done
