# stop_group PID: ends a program started with setsid and everything in its process group (the
# web view's processes), and reaps it. TERM first, KILL after 5 s; children left behind by a
# killed parent still carry its group. Sourced by the end-to-end tests and the benchmarks.
stop_group() {
  local pid=$1
  kill -TERM -- "-$pid" 2>/dev/null
  local deadline=$((SECONDS + 5))
  while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.05; done
  kill -KILL -- "-$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  deadline=$((SECONDS + 5))
  while pgrep -g "$pid" >/dev/null 2>&1 && [ "$SECONDS" -lt "$deadline" ]; do
    kill -KILL -- "-$pid" 2>/dev/null
    sleep 0.05
  done
}
