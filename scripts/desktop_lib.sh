# What the end-to-end tests (tests/e2e/lib.sh) and the whole-program benchmarks
# (bench/desktop/lib.sh) share: a private X display and a window manager on it, a fresh home, the
# Release program started with only the environment given and stopped with everything it started,
# and its automation server. Every wait is bounded.

QEV_REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
QEV_BIN=${QEV_BIN:-$QEV_REPO/build/release/apps/desktop/qev}
# The automation server (QEV_E2E=1) listens on this fixed port: runs that start it take the
# end-to-end lock.
QEV_PORT=19876
QEV_BASE=http://127.0.0.1:$QEV_PORT

XVFB_PID=""
WM_PID=""
QEV_PID=""

# Microseconds since the epoch.
now_us() { echo "${EPOCHREALTIME/./}"; }

# Runs "$@" every 100 ms until it succeeds, for at most $1 seconds (fractions allowed).
poll() {
  local limit_us
  limit_us=$(awk -v s="$1" 'BEGIN { printf "%d", s * 1000000 }')
  shift
  local deadline=$(($(now_us) + limit_us))
  while ! "$@" >/dev/null 2>&1; do
    [ "$(now_us)" -ge "$deadline" ] && return 1
    sleep 0.1
  done
  return 0
}

alive() { kill -0 "$1" 2>/dev/null; }

# start_xvfb DIR LOG: a display of our own. Xvfb picks a free number itself, so runs beside each
# other never meet. Sets XVFB_PID and exports DISPLAY; fails when Xvfb did not start in 20 s.
start_xvfb() {
  local fdfile=$1/displayfd
  : >"$fdfile"
  Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1280x1024x24 3>"$fdfile" 2>"$2" &
  XVFB_PID=$!
  local deadline=$((SECONDS + 20))
  until grep -q . "$fdfile"; do
    if ! alive "$XVFB_PID" || [ "$SECONDS" -ge "$deadline" ]; then return 1; fi
    sleep 0.05
  done
  export DISPLAY=:$(head -n1 "$fdfile")
}

stop_xvfb() {
  [ -n "$XVFB_PID" ] || return 0
  kill -TERM "$XVFB_PID" 2>/dev/null
  wait "$XVFB_PID" 2>/dev/null
  XVFB_PID=""
}

wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

# start_openbox HOME LOG: a window manager with a home of its own, so that focus is given as on a
# desktop. Sets WM_PID; fails when it did not take over the display in 10 s.
start_openbox() {
  mkdir -p "$1"
  HOME=$1 openbox --sm-disable >"$2" 2>&1 &
  WM_PID=$!
  poll 10 wm_running
}

stop_openbox() {
  [ -n "$WM_PID" ] || return 0
  kill -TERM "$WM_PID" 2>/dev/null
  wait "$WM_PID" 2>/dev/null
  WM_PID=""
}

# make_home DIR [--first-run]: a fresh home below DIR with its XDG folders. Sets QEV_HOME and
# QEV_CONFIG (the program's configuration folder). Statistics are off (no run may send anything
# off the machine), and onboarding is marked done, so that its card does not stand in for the
# panel's; with --first-run onboarding is left as a first start finds it.
make_home() {
  QEV_HOME=$(mktemp -d "$1/home.XXXXXX")
  mkdir -p "$QEV_HOME/.config" "$QEV_HOME/.local/share" "$QEV_HOME/.cache" "$QEV_HOME/run"
  chmod 700 "$QEV_HOME/run"
  QEV_CONFIG=$QEV_HOME/.config/qev
  mkdir -p "$QEV_CONFIG"
  : >"$QEV_CONFIG/analytics-off"
  [ "${2:-}" = --first-run ] || printf '1\n' >"$QEV_CONFIG/onboarding-completed"
}

# The environment the program gets, with the home QEV_HOME and its XDG folders, and nothing of the
# caller's session (fills the array QEV_ENV, for env -i). It never asks the release server for
# updates.
qev_env() {
  QEV_ENV=(PATH="$PATH" LANG=C.UTF-8 HOME="$QEV_HOME" XDG_CONFIG_HOME="$QEV_HOME/.config"
    XDG_DATA_HOME="$QEV_HOME/.local/share" XDG_CACHE_HOME="$QEV_HOME/.cache"
    XDG_RUNTIME_DIR="$QEV_HOME/run" NO_AT_BRIDGE=1 QEV_SKIP_UPDATES=1)
}

# launch_qev OUT ERR [NAME=VALUE...]: QEV_BIN on DISPLAY in a process group of its own, with the
# environment of qev_env and the variables given; its output goes to OUT and ERR. Sets QEV_PID.
launch_qev() {
  local out=$1 err=$2
  shift 2
  qev_env
  setsid env -i "${QEV_ENV[@]}" DISPLAY="$DISPLAY" "$@" "$QEV_BIN" >"$out" 2>"$err" &
  QEV_PID=$!
}

# stop_group PID: ends a program started with setsid and everything in its process group (the
# web view's processes), and reaps it. TERM first, KILL after 5 s; children left behind by a
# killed parent still carry its group.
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

# ---- the automation server ----

health_ok() { [ "$(curl -s --noproxy '*' -m 1 "$QEV_BASE/health")" = ok ]; }

# Nothing may listen on the port before a run starts its own program.
port_closed() { ! curl -s --noproxy '*' -m 1 -o /dev/null "$QEV_BASE/health"; }

# await_health SECONDS: until the program QEV_PID answers /health; otherwise fails with the
# reason in HEALTH_ERR.
await_health() {
  HEALTH_ERR=""
  local deadline=$((SECONDS + $1))
  until health_ok; do
    alive "$QEV_PID" || { HEALTH_ERR="qev exited during start-up"; return 1; }
    [ "$SECONDS" -ge "$deadline" ] && { HEALTH_ERR="no /health within $1 s"; return 1; }
    sleep 0.1
  done
}

input() { curl -s --noproxy '*' -m 10 -o /dev/null -X POST --data-binary "$1" "$QEV_BASE/input"; }
key() { curl -s --noproxy '*' -m 5 -o /dev/null "$QEV_BASE/key?code=$1"; }
view() { curl -s --noproxy '*' -m 5 "$QEV_BASE/view"; }
# view_is JQ [JQ OPTIONS...]: whether the current view satisfies the filter.
view_is() { view | jq -e "$@" >/dev/null; }
