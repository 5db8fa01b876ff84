#!/usr/bin/env bash
# Runs the end-to-end tests of the program built in build/release, one at a time, on a private
# Xvfb display (or on QEV_E2E_DISPLAY). Logs and screenshots go to build/e2e/.
set -uo pipefail
cd "$(dirname "$0")"
source ./lib.sh
source ./tests.sh
# Each area keeps its tests in a file of its own that appends to E2E_TESTS.
for f in ./tests_*.sh; do
  [ -f "$f" ] && source "$f"
done

for tool in Xvfb xdotool curl jq import convert identify setsid pgrep; do
  if ! command -v "$tool" >/dev/null; then
    echo "e2e: $tool is missing: run scripts/deps.sh" >&2
    exit 1
  fi
done
if [ ! -x "$QEV_BIN" ]; then
  echo "e2e: $QEV_BIN is not built: run 'make build'" >&2
  exit 1
fi

trap e2e_cleanup EXIT
trap 'exit 130' INT TERM
e2e_init
start_display || exit 1
echo "e2e: DISPLAY=$DISPLAY, logs in $E2E_OUT/logs"

# Every wait is bounded; the budget stops a run that goes wrong everywhere at once.
budget=900
passed=0
failed=0
filter=${1:-}
for t in "${E2E_TESTS[@]}"; do
  [ -n "$filter" ] && [[ "$t" != *"$filter"* ]] && continue
  if [ "$SECONDS" -ge "$budget" ]; then
    echo "FAIL $t (time budget of ${budget}s used up)"
    failed=$((failed + 1))
    continue
  fi
  if ! poll 10 port_closed; then
    echo "FAIL $t (port $QEV_PORT is taken by another program)"
    failed=$((failed + 1))
    continue
  fi
  E2E_LOG=$E2E_OUT/logs/$t
  E2E_FAILED=""
  E2E_HOME_READY=""
  E2E_STARTS=0
  start=$SECONDS
  if "$t" && [ -z "$E2E_FAILED" ]; then
    for pid in "${QEV_PIDS[@]}"; do
      alive "$pid" || fail "qev $pid died during the test"
    done
  else
    [ -z "$E2E_FAILED" ] && E2E_FAILED="failed"
  fi
  if [ -z "$E2E_FAILED" ]; then
    echo "ok   $t ($((SECONDS - start))s)"
    passed=$((passed + 1))
  else
    screenshot "$E2E_OUT/$t-failure.png"
    echo "FAIL $t ($((SECONDS - start))s): $E2E_FAILED (logs: $E2E_LOG.*)"
    failed=$((failed + 1))
  fi
  stop_all_qev
done

echo "e2e: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
