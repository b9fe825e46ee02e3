# Sourced by the app benchmark scripts: the clock in milliseconds, and waiting for a line in
# an instance's log.

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Milliseconds since START until FILE holds TEXT at least COUNT times (default once), polled
# every 2 ms; "timeout" after 20 s.
wait_for_log() {
  local file=$1 text=$2 start=$3 count=${4:-1}
  for _ in $(seq 10000); do
    if [ "$(grep -c "$text" "$file" 2>/dev/null)" -ge "$count" ]; then
      echo $(($(now_ms) - start))
      return
    fi
    sleep 0.002
  done
  echo "timeout"
}
