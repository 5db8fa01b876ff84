#!/usr/bin/env bash
# Starts the launcher built by `make build`. On a machine without a display it runs the launcher
# on a private Xvfb display with the automation server on, and says how to drive it.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/release/apps/desktop/qev
if [ ! -x "$bin" ]; then
  echo "run: $bin is not built; run 'make build' first" >&2
  exit 1
fi

display_works() {
  [ -n "${DISPLAY:-}" ] && xdotool getmouselocation >/dev/null 2>&1
}

if display_works; then
  echo "Qev runs on DISPLAY=$DISPLAY: press Ctrl+Shift+Space to show the panel, Ctrl+C here to stop."
  exec "$bin"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/qev-run.XXXXXX")
xvfb_pid=""
qev_pid=""
cleanup() {
  if [ -n "$qev_pid" ]; then
    kill -TERM -- "-$qev_pid" 2>/dev/null || true
    wait "$qev_pid" 2>/dev/null || true
  fi
  if [ -n "$xvfb_pid" ]; then
    kill -TERM "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 0' INT TERM

Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1280x1024x24 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 200); do
  grep -q . "$work/display" && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
grep -q . "$work/display" || { echo "run: Xvfb did not start" >&2; exit 1; }
display=:$(head -n1 "$work/display")

if curl -s --noproxy '*' -m 1 -o /dev/null http://127.0.0.1:19876/health; then
  echo "run: port 19876 is taken (is another qev running with QEV_E2E=1?); stop it first" >&2
  exit 1
fi

DISPLAY=$display QEV_E2E=1 setsid "$bin" &
qev_pid=$!
for _ in $(seq 1 300); do
  [ "$(curl -s --noproxy '*' -m 1 http://127.0.0.1:19876/health)" = ok ] && break
  kill -0 "$qev_pid" 2>/dev/null || { echo "run: qev exited" >&2; exit 1; }
  sleep 0.1
done

cat <<MSG

No display here, so Qev runs on a virtual one (DISPLAY=$display) with its automation server on
127.0.0.1:19876 and the panel already shown. Drive it from another terminal:

  # type "2+3", then read the view: one row titled "5", selected
  curl -s -X POST --data-binary '2+3' http://127.0.0.1:19876/input
  curl -s http://127.0.0.1:19876/view
  # Enter copies the result (the view's toast says "Copied"); Escape hides the panel
  curl -s 'http://127.0.0.1:19876/key?code=0'
  curl -s 'http://127.0.0.1:19876/key?code=1'
  # the hot-key toggles the panel; a screenshot shows what a person would see
  DISPLAY=$display xdotool key ctrl+shift+space
  DISPLAY=$display import -window root /tmp/qev.png

Key codes: 0 Enter, 1 Escape, 2 Tab, 3 ArrowUp, 4 ArrowDown. Press Ctrl+C here to stop.
MSG
wait "$qev_pid" || true
