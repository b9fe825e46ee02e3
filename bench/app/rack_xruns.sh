#!/usr/bin/env bash
# Xruns and CPU share of a full rack on a private JACK server (dummy driver, no real-time
# scheduling), against trivial clients that only write silence, in one run:
#   1. sixteen jack_zero_client processes alone for SECONDS (the baseline);
#   2. eight zero clients and eight brume62 instances, all playing, for SECONDS, the two
#      kinds joining the server in turn.
# For each phase: the load average before and after, the server's xruns per minute (from
# jackd's own lines, which also name the client that was late) and each client's share of
# one core (the scheduler's run time of every thread, /proc/PID/task/*/schedstat: exact,
# where utime and stime are sampled at clock ticks and miss threads that run briefly).
# BRUME62_BENCH_MASTER_ARGS gives the master more options, such as --headless.
# BRUME62_BENCH_KEEP=PREFIX keeps each phase's server log as PREFIX.N.log.
#   bench/app/rack_xruns.sh BUILD_DIR [SECONDS] [PERIOD]
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
seconds=${2:-60}
period=${3:-256}
instances=8
binary=$build/app/brume62
remote=$build/tests/integration/rack_remote
zero=$build/bench/app/jack_zero_client
for program in "$binary" "$remote" "$zero"; do
  [[ -x $program ]] || { echo "missing $program (build brume62 rack_remote jack_zero_client)"; exit 1; }
done

dir=$(mktemp -d)
chmod 700 "$dir"
export BRUME62_RUNTIME_DIR=$dir/run XDG_DATA_HOME=$dir/data XDG_STATE_HOME=$dir/state
export BRUME62_DATA_DIR=$build/share/brume62 QT_QPA_PLATFORM=offscreen
export JACK_DEFAULT_SERVER=brume62bench-$$

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [[ -n ${jackd:-} ]] && kill -TERM "$jackd" 2>/dev/null && wait "$jackd" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT

jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 44100 -p "$period" >"$dir/jackd.log" 2>&1 &
jackd=$!
for _ in $(seq 100); do
  jack_lsp -s "$JACK_DEFAULT_SERVER" >/dev/null 2>&1 && break
  sleep 0.1
done
jack_lsp -s "$JACK_DEFAULT_SERVER" >/dev/null 2>&1 || { echo "jackd did not start"; cat "$dir/jackd.log"; exit 1; }

# Nanoseconds on a CPU of a process, all its threads.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ t += $1 } END { printf "%.0f\n", t }'; }

# Waits until FILE holds TEXT; fails after 20 s.
wait_for() {
  for _ in $(seq 2000); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.01
  done
  echo "timeout waiting for '$2' in $1"; cat "$1"; exit 1
}

# "PID TID NAME NS" for every thread of the first two brume62 instances (master, slave).
thread_ns() {
  local i task
  for i in "${!names[@]}"; do
    [[ ${names[i]} == brume62-0 || ${names[i]} == brume62-1 ]] || continue
    for task in /proc/"${watched[i]}"/task/*; do
      [[ -r $task/schedstat ]] || continue
      printf '%s %s %s %s\n' "${names[i]}" "${task##*/}" "$(tr ' ' '_' <"$task/comm")" \
        "$(cut -d' ' -f1 "$task/schedstat")"
    done
  done
}

# Measures every process in the arrays names/watched over SECONDS and prints the phase.
names=()
watched=()
kept=0
measure() {
  local phase=$1 before=() after=() i
  sleep 2 # let start-up settle before the clock starts
  local log_from load_before load_after
  log_from=$(wc -l <"$dir/jackd.log")
  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
  for i in "${!watched[@]}"; do before[i]=$(cpu_ns "${watched[i]}"); done
  local jackd_before; jackd_before=$(cpu_ns "$jackd")
  thread_ns >"$dir/threads.before"
  sleep "$seconds"
  thread_ns >"$dir/threads.after"
  for i in "${!watched[@]}"; do after[i]=$(cpu_ns "${watched[i]}"); done
  local jackd_after; jackd_after=$(cpu_ns "$jackd")
  load_after=$(cut -d' ' -f1-3 /proc/loadavg)
  tail -n +"$((log_from + 1))" "$dir/jackd.log" >"$dir/phase.log"

  local driver failed late_zero late_rack
  # The dummy driver woke late (the machine, not a client): "JackTimedDriver::Process XRun".
  driver=$(grep -c 'Driver::Process XRun' "$dir/phase.log" || true)
  # A cycle whose graph did not finish in time; the lines after it name the late clients.
  failed=$(grep -c 'Process error' "$dir/phase.log" || true)
  late_zero=$(grep -c 'client = zero-.* was not finished' "$dir/phase.log" || true)
  late_rack=$(grep -c 'client = brume62-.* was not finished' "$dir/phase.log" || true)
  echo "== $phase: ${seconds} s, period $period frames, load before $load_before, after $load_after"
  awk -v d="$driver" -v f="$failed" -v s="$seconds" 'BEGIN {
    printf "xruns: %.1f per minute (%d late driver wake-ups, %d cycles not finished)\n",
      (d + f) * 60 / s, d, f }'
  echo "late clients named by the server: zero clients $late_zero, brume62 instances $late_rack"
  # The state says why: Triggered = never got to run, Running = ran but did not finish.
  sed -n 's/.*client = \([^ ]*\) was not finished, state = \([A-Za-z]*\).*/\1 \2/p' \
    "$dir/phase.log" | sort | uniq -c | sort -rn | awk '{ printf "    %-12s %-10s %d\n", $2, $3, $1 }'
  [[ -n ${BRUME62_BENCH_KEEP:-} ]] && cp "$dir/phase.log" "$BRUME62_BENCH_KEEP.$((++kept)).log"
  for i in "${!watched[@]}"; do
    echo "${names[i]} $((after[i] - before[i]))"
  done | awk -v s="$seconds" '
    { share = $2 / (1e7 * s); printf "  %-12s %5.2f %% of a core\n", $1, share
      kind = $1 ~ /^zero/ ? "zero clients" : $1 == "brume62-0" ? "the master" : "brume62 slaves"
      sum[kind] += share; count[kind]++ }
    END { printf "  mean:"; for (k in sum) printf " %s %.2f %%;", k, sum[k] / count[k]; print "" }'
  awk -v d="$((jackd_after - jackd_before))" -v s="$seconds" \
    'BEGIN { printf "  %-12s %5.2f %% of a core\n", "jackd", d / (1e7 * s) }'
  if [[ -s $dir/threads.after ]]; then
    echo "  threads of the master and the first slave (thread name: % of a core):"
    awk -v s="$seconds" '
      NR == FNR { before[$1 " " $2] = $4; next }
      { d = $4 - before[$1 " " $2]; if (d > 0) printf "    %s %-16s %5.3f %%\n", $1, $3, d / (1e7 * s) }
    ' "$dir/threads.before" "$dir/threads.after"
  fi
}

# Starts the trivial client zero-N and waits until its ports are up.
start_zero() {
  "$zero" "zero-$1" >"$dir/zero-$1.out" 2>"$dir/zero-$1.log" &
  pids+=($!)
  names+=("zero-$1")
  watched+=($!)
  for _ in $(seq 200); do
    jack_lsp -s "$JACK_DEFAULT_SERVER" 2>/dev/null | grep -q "^zero-$1:out_L" && break
    sleep 0.05
  done
}

# Ends every client started so far and forgets it.
stop_all() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
  names=()
  watched=()
}

# The baseline has as many clients as the rack phase, so both give the server the same
# number of clients to wake each cycle.
for n in $(seq $((2 * instances))); do start_zero "$n"; done
measure "baseline: $((2 * instances)) zero clients"
stop_all
cat "$dir"/zero-*.out >"$dir/baseline-zero.txt"
rm -f "$dir"/zero-*.out

# The server wakes its clients in the order they joined, and clients woken late in a cycle
# are the likelier to be caught by a slow one: instances and zero clients join in turn.
for n in $(seq 0 $((instances - 1))); do
  start_zero $((n + 1))
  extra=()
  [[ $n == 0 ]] && read -ra extra <<<"${BRUME62_BENCH_MASTER_ARGS:-}"
  "$binary" --audio jack "${extra[@]}" >/dev/null 2>"$dir/brume62-$n.log" &
  pids+=($!)
  names+=("brume62-$n")
  watched+=($!)
  wait_for "$dir/brume62-$n.log" "pummp started"
done
playing=$("$remote" flon)
[[ $playing == "$instances" ]] || { echo "flon reached $playing instances"; exit 1; }
measure "rack: $instances zero clients and $instances brume62 instances (playing), joined in turn"

# The zero clients' own count: every xrun notification the server sent them.
stop_all
echo "xrun callbacks seen by each zero client, baseline phase:"
sed 's/^/  /' "$dir/baseline-zero.txt"
echo "xrun callbacks seen by each zero client, rack phase:"
cat "$dir"/zero-*.out | sed 's/^/  /'
