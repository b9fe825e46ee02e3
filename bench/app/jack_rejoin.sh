#!/usr/bin/env bash
# How long an instance is silent when its JACK server dies and a new one starts: a master on
# a private jackd (dummy driver, 256 frames), the server killed (SIGKILL), and started again at
# once at the same or the other rate. Per run: milliseconds from the kill until the instance
# says the server is gone, and from the new server's start until it answers a client (polled
# every 10 ms with jack_lsp) and until the instance is back with its ports.
#   bench/app/jack_rejoin.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:?build directory}
runs=${2:-5}
binary=$build/app/brume62
export BRUME62_DATA_DIR=$build/share/brume62 QT_QPA_PLATFORM=offscreen JACK_NO_START_SERVER=1

source "$(dirname "$0")/log_wait.sh"

# Milliseconds since START until the server NAME answers a client.
wait_for_server() {
  local name=$1 start=$2
  for _ in $(seq 2000); do
    if jack_lsp -s "$name" >/dev/null 2>&1; then
      echo $(($(now_ms) - start))
      return
    fi
    sleep 0.01
  done
  echo "timeout"
}

start_server() { # NAME RATE
  jackd --no-realtime -n "$1" -d dummy -r "$2" -p 256 >/dev/null 2>&1 &
  server=$!
}

dir=$(mktemp -d)
chmod 700 "$dir"
master=""
server=""
finish() {
  kill -TERM "$master" 2>/dev/null || true
  kill -KILL "$server" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap finish EXIT
name=brume62-rejoin-$$
export JACK_DEFAULT_SERVER=$name BRUME62_RUNTIME_DIR=$dir/run XDG_DATA_HOME=$dir/data
export XDG_STATE_HOME=$dir/state XDG_CONFIG_HOME=$dir/config
start_server "$name" 44100
[ "$(wait_for_server "$name" "$(now_ms)")" != timeout ] || { echo "no jackd" >&2; exit 1; }
"$binary" --audio jack 2>"$dir/master.log" &
master=$!
[ "$(wait_for_log "$dir/master.log" "pummp started" "$(now_ms)")" != timeout ] || {
  echo "the master did not start:" >&2
  cat "$dir/master.log" >&2
  exit 1
}

rate=44100
for run in $(seq "$runs"); do
  # Every other run comes back at the other rate: the streams then resample.
  [ $((run % 2)) -eq 0 ] && rate=$((rate == 44100 ? 48000 : 44100))
  kill -KILL "$server"
  wait "$server" 2>/dev/null || true
  # A killed server leaves its clients' semaphores behind; the name is this script's alone.
  rm -f /dev/shm/jack*_"${name}"_*
  gone_ms=$(wait_for_log "$dir/master.log" "the JACK server is gone" "$(now_ms)" "$run")
  start=$(now_ms)
  start_server "$name" "$rate"
  answering_ms=$(wait_for_server "$name" "$start")
  back_ms=$(wait_for_log "$dir/master.log" "back on the JACK server" "$start" "$run")
  echo "run $run: gone noticed ${gone_ms} ms after the kill; new server at $rate Hz answering" \
    "${answering_ms} ms after its start, the instance back on it ${back_ms} ms after its start"
done
