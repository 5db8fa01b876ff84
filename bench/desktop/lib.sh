# Helpers of the whole-program benchmarks: the Release program on a private X display under a
# window manager, with a fresh home and thousands of installed applications, and its memory.
# Every wait is bounded; nothing outlives the run.

BENCH_REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BENCH_BUILD=${QEV_BENCH_BUILD:-$BENCH_REPO/build/release}
QEV_BIN=${QEV_BIN:-$BENCH_BUILD/apps/desktop/qev}
source "$BENCH_REPO/scripts/desktop_lib.sh"
QEV_PROBE=${QEV_PROBE:-$BENCH_BUILD/bench/desktop/qev_probe}
BENCH_APPS=${QEV_BENCH_APPS:-5000}
# The one-letter query: "w" finds about 500 rows among the shared list's first 5,000 names.
BENCH_LETTER=${QEV_BENCH_LETTER:-w}
# The second letter, typed into the rows the first one shows ("wo").
BENCH_LETTER2=${QEV_BENCH_LETTER2:-o}
# Realistic application names when the shared list is there; generated ones stand in.
# (A worktree sits one folder deeper than the main checkout.)
BENCH_NAMES=${QEV_BENCH_NAMES:-$BENCH_REPO/../shared/bench/app-names.txt}
[ -f "$BENCH_NAMES" ] || [ -n "${QEV_BENCH_NAMES:-}" ] || BENCH_NAMES=$BENCH_REPO/../../shared/bench/app-names.txt

BENCH_TMP=""

bench_need() {
  local tool
  for tool in Xvfb openbox xprop setsid curl jq awk flock; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is missing: run scripts/deps.sh" >&2; return 1; }
  done
  [ -x "$QEV_BIN" ] || { echo "bench: $QEV_BIN is not built" >&2; return 1; }
  [ -x "$QEV_PROBE" ] || { echo "bench: $QEV_PROBE is not built" >&2; return 1; }
}

bench_init() {
  BENCH_TMP=$(mktemp -d "${TMPDIR:-/tmp}/qev-bench.XXXXXX")
  trap bench_cleanup EXIT
  trap 'exit 130' INT TERM
}

# A display of our own with a window manager, so that focus is given as on a desktop.
bench_display() {
  start_xvfb "$BENCH_TMP" "$BENCH_TMP/xvfb.log" || { echo "bench: Xvfb did not start" >&2; return 1; }
  start_openbox "$BENCH_TMP/wm" "$BENCH_TMP/openbox.log" ||
    { echo "bench: openbox did not start" >&2; return 1; }
}

# BENCH_APPS desktop files in a data folder of their own, first in XDG_DATA_DIRS (the system's
# folders follow: the icon themes live there).
bench_apps() {
  local dir=$BENCH_TMP/data/applications
  mkdir -p "$dir"
  {
    if [ -f "$BENCH_NAMES" ]; then
      tr -d '\r' <"$BENCH_NAMES"
    else
      # One name in ten starts with a word in "w", so the one-letter query finds about 500.
      awk 'BEGIN { srand(7); split("Studio Editor Player Manager Monitor Tools Office Terminal Reader Mail Maps Notes Photos Music Clock", w, " ");
        split("Web Writer Wallet Weather Whiteboard", v, " ")
        for (i = 0; i < 20000; i++) print (i % 10 ? w[int(rand() * 15) + 1] : v[int(rand() * 5) + 1]) " " w[int(rand() * 15) + 1] " " i }'
    fi
  } | head -n "$BENCH_APPS" | awk -v dir="$dir" '
    BEGIN { n = split("utilities-terminal text-editor applications-system system-file-manager help-browser preferences-system accessories-calculator image-x-generic", icon, " ") }
    {
      name = $0; sub(/\.$/, "", name)
      f = sprintf("%s/bench-app-%05d.desktop", dir, NR)
      printf "[Desktop Entry]\nType=Application\nName=%s\nExec=/bin/true\nIcon=%s\n", name, icon[NR % n + 1] > f
      close(f)
    }'
}

# How many installed names contain the letter $1.
bench_letter_names() {
  grep -h '^Name=' -r "$BENCH_TMP/data/applications" | cut -d= -f2- | grep -ci -- "$1"
}

# bench_start [NAME=VALUE...]: the program (launch_qev) with a fresh home, and the installed
# applications of bench_apps. Sets QEV_PID, QEV_HOME, QEV_T0 (realtime microseconds).
bench_start() {
  make_home "$BENCH_TMP"
  QEV_T0=$(now_us)
  launch_qev "$QEV_HOME/qev.out" "$QEV_HOME/qev.err" \
    XDG_DATA_DIRS="$BENCH_TMP/data:/usr/local/share:/usr/share" "$@"
}

# Asks the running program to show its panel, as `qev --show` does, once it listens.
bench_show() {
  local deadline=$((SECONDS + 30))
  until [ -S "$QEV_HOME/run/qev.sock" ]; do
    kill -0 "$QEV_PID" 2>/dev/null || { echo "bench: qev exited: $(tail -3 "$QEV_HOME/qev.err")" >&2; return 1; }
    [ "$SECONDS" -ge "$deadline" ] && { echo "bench: qev did not listen within 30 s" >&2; return 1; }
    sleep 0.01
  done
  env -i PATH="$PATH" XDG_RUNTIME_DIR="$QEV_HOME/run" "$QEV_BIN" --show >/dev/null 2>&1 &
}

bench_stop() {
  local pid=${1:-$QEV_PID}
  [ -n "$pid" ] || return 0
  stop_group "$pid"
  [ "$pid" = "$QEV_PID" ] && QEV_PID=""
}

# The program and every process under it (the web view's processes).
bench_tree() {
  local pid=$1 child
  echo "$pid"
  for child in $(pgrep -P "$pid"); do bench_tree "$child"; done
}

# "NAME KB" for each process of the tree (PSS from smaps_rollup), then "total KB".
bench_pss() {
  local pid kb name total=0
  for pid in $(bench_tree "${1:-$QEV_PID}"); do
    kb=$(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup" 2>/dev/null) || continue
    [ -n "$kb" ] || continue
    name=$(cat "/proc/$pid/comm" 2>/dev/null)
    echo "$name $kb"
    total=$((total + kb))
  done
  echo "total $total"
}

# The tree's private memory (USS: Private_Clean + Private_Dirty) in KB: unlike PSS, it does not
# depend on what else maps the same libraries, so it compares runs on a busy machine.
bench_uss() {
  local pid total=0 kb
  for pid in $(bench_tree "${1:-$QEV_PID}"); do
    kb=$(awk '/^Private_(Clean|Dirty):/ { s += $2 } END { print s + 0 }' "/proc/$pid/smaps_rollup" 2>/dev/null) || continue
    total=$((total + ${kb:-0}))
  done
  echo "$total"
}

# stats FILE: "MEDIAN P90 COUNT" of the numbers in FILE (nearest-rank p90).
stats() {
  sort -g "$1" | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print "- - 0"; exit }
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    r = int(0.9 * NR + 0.999999); if (r < 1) r = 1
    printf "%.1f %.1f %d\n", m, v[r], NR }'
}

bench_cleanup() {
  [ -n "$QEV_PID" ] && bench_stop "$QEV_PID"
  stop_openbox
  stop_xvfb
  [ -n "$BENCH_TMP" ] && rm -rf "$BENCH_TMP"
  BENCH_TMP=""
}
