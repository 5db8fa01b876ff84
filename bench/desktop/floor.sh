#!/usr/bin/env bash
# The floor under "key -> rows drawn": WebKitGTK's own cost on this machine, with the panel's
# CPU-drawing setup and none of the launcher. qev_floor shows a panel-sized page that draws ten
# rows when a letter is typed, either by itself or after a round trip through the program (the
# trip a View takes); qev_probe times the key -> changed rows as it does for the program.
#
#   bench/desktop/floor.sh [SAMPLES]     (default 20)
set -uo pipefail
source "$(dirname "$0")/lib.sh"

SAMPLES=${1:-20}
QEV_FLOOR=${QEV_FLOOR:-$BENCH_BUILD/bench/desktop/qev_floor}
[ -x "$QEV_FLOOR" ] || { echo "bench: $QEV_FLOOR is not built" >&2; exit 1; }
[ -x "$QEV_PROBE" ] || { echo "bench: $QEV_PROBE is not built" >&2; exit 1; }

bench_init
bench_display || exit 1
echo "floor bench: DISPLAY=$DISPLAY, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-34s %9s %9s %4s\n' "Key -> changed rows" "median" "p90" "n"
failed=0
for mode in local roundtrip; do
  setsid "$QEV_FLOOR" "$mode" >"$BENCH_TMP/floor.out" 2>&1 &
  pid=$!
  # The page is up once the probe finds the window; then a moment for its first paint.
  sleep 3
  if ! "$QEV_PROBE" keys "$SAMPLES" w o >"$BENCH_TMP/$mode" 2>"$BENCH_TMP/$mode.err"; then
    cat "$BENCH_TMP/$mode.err" >&2
    failed=1
  fi
  stop_group "$pid"
  for figure in key_rows_ms key2_rows_ms backspace_ms; do
    awk -v f="$figure" '$2 == f { print $3 }' "$BENCH_TMP/$mode" >"$BENCH_TMP/$mode.$figure"
    read -r m p n < <(stats "$BENCH_TMP/$mode.$figure")
    printf '%-34s %9s %9s %4s\n' "  $mode: ${figure%_ms}" "$m" "$p" "$n"
  done
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$failed"
