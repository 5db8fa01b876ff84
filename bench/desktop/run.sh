#!/usr/bin/env bash
# What a user feels of the whole Release program, on a private Xvfb display under a window
# manager, with a fresh home and thousands of installed applications:
#   memory   summed PSS of the program and its web processes, 3 s after the card is drawn (and
#            the same of WebKitGTK alone, qev_floor: the floor under it)
#   launch   start of the program (shown at once, as `qev --show` asks) -> the card drawn
#   hot-key  Ctrl+Shift+Space (panel hidden) -> panel mapped and focused, idle card drawn (the
#            field's caret must show too, within 3 s: its time includes the blink's phase)
#   key      a one-letter query typed as a real key -> the new rows drawn; then a second
#            letter typed into those rows -> the changed rows drawn
# Each launch starts the program afresh; the hot-key and key samples are spread over them.
#
#   bench/desktop/run.sh [LAUNCHES [SAMPLES]]     (defaults 5 and 30)
# QEV_BENCH_ENV="NAME=VALUE ..." starts the program with those variables, to compare settings.
set -uo pipefail
source "$(dirname "$0")/lib.sh"

LAUNCHES=${1:-5}
SAMPLES=${2:-30}
PER_LAUNCH=$(((SAMPLES + LAUNCHES - 1) / LAUNCHES))

bench_need || exit 1
bench_init
bench_display || exit 1
bench_apps
LETTER=$BENCH_LETTER
LETTER_HITS=$(bench_letter_names "$LETTER")
OUT=$BENCH_TMP/samples
mkdir -p "$OUT"
echo "desktop bench: DISPLAY=$DISPLAY, $BENCH_APPS applications, query \"$LETTER\" ($LETTER_HITS names contain it), load $(cut -d' ' -f1-3 /proc/loadavg)"

failed=0
for ((i = 1; i <= LAUNCHES; i++)); do
  # shellcheck disable=SC2086  # QEV_BENCH_ENV: NAME=VALUE words for the program, to compare settings
  bench_start ${QEV_BENCH_ENV:-}
  bench_show || { failed=1; bench_stop; continue; }
  probe=$BENCH_TMP/probe.$i
  if ! "$QEV_PROBE" firstpaint "$QEV_T0" 30 >"$probe" 2>"$probe.err"; then
    echo "launch $i: $(cat "$probe.err")" >&2
    failed=1
    bench_stop
    continue
  fi
  sleep 3
  bench_pss >"$BENCH_TMP/pss.$i"
  awk '{ printf "%.1f\n", $1 / 1024 }' <<<"$(bench_uss)" >>"$OUT/uss_total"
  "$QEV_PROBE" hotkey "$PER_LAUNCH" >>"$probe" 2>"$probe.err" || failed=1
  cat "$probe.err" >&2
  "$QEV_PROBE" keys "$PER_LAUNCH" "$LETTER" "$BENCH_LETTER2" >>"$probe" 2>"$probe.err" || failed=1
  cat "$probe.err" >&2
  bench_stop
  awk '$1 == "sample" { print $3 >> (dir "/" $2) }' dir="$OUT" "$probe"
  awk -v dir="$OUT" '{ kb[$1] += $2 } END {
      for (n in kb) { f = n; gsub(/[^A-Za-z]/, "", f); printf "%.1f\n", kb[n] / 1024 >> (dir "/pss_" f) } }' "$BENCH_TMP/pss.$i"
  printf 'launch %d: card %s ms, PSS %s MB\n' "$i" "$(awk '$2 == "first_paint_ms" { print $3 }' "$probe")" \
    "$(awk '$1 == "total" { printf "%.1f", $2 / 1024 }' "$BENCH_TMP/pss.$i")"
done

# The floor under the memory figure: WebKitGTK alone (qev_floor: a panel-sized window with one
# small page, drawn as the panel draws here), started and measured the same way.
QEV_FLOOR=${QEV_FLOOR:-$BENCH_BUILD/bench/desktop/qev_floor}
if [ -x "$QEV_FLOOR" ]; then
  for ((i = 1; i <= LAUNCHES; i++)); do
    QEV_BIN=$QEV_FLOOR bench_start
    sleep 4
    bench_pss | awk '$1 == "total" { printf "%.1f\n", $2 / 1024 }' >>"$OUT/floor_total"
    bench_stop
  done
fi

# row LABEL FILE UNIT TARGET_TEXT CHECK: CHECK is an awk condition on m (median) and p (p90).
row() {
  local label=$1 file=$OUT/$2 unit=$3 target=$4 check=$5 m p n verdict
  read -r m p n < <(stats "$file" 2>/dev/null || echo "- - 0")
  if [ "$n" = 0 ]; then
    verdict="no samples"
  elif [ -z "$check" ]; then
    verdict=""
  elif awk -v m="$m" -v p="$p" "BEGIN { exit !($check) }"; then
    verdict="meets"
  else
    verdict="MISSES"
  fi
  printf '%-46s %9s %9s %-4s %4s  %-22s %s\n' "$label" "$m" "$p" "$unit" "$n" "$target" "$verdict"
}

echo
printf '%-46s %9s %9s %-4s %4s  %-22s %s\n' "Figure" "median" "p90" "" "n" "target" ""
row "Memory: summed PSS after 3 s idle" pss_total MB "<= 150 MB" 'm <= 150'
for f in "$OUT"/pss_*; do
  name=${f##*/pss_}
  [ "$name" = total ] && continue
  row "  $name" "pss_$name" MB "" ""
done
row "  summed USS (private; compares on a busy machine)" uss_total MB "" ""
row "  floor: WebKitGTK alone (qev_floor), same way" floor_total MB "" ""
row "Launch -> card first drawn" first_paint_ms ms "<= 1000 ms" 'm <= 1000'
row "  launch -> window mapped" mapped_ms ms "" ""
row "Hot-key -> panel mapped, drawn, focused" hotkey_ms ms "<= 50 ms, p90 <= 100" 'm <= 50 && p <= 100'
row "  hot-key -> window mapped" hotkey_mapped_ms ms "" ""
row "  hot-key -> window focused" hotkey_focused_ms ms "" ""
row "  hot-key -> idle card drawn (caret on or off)" hotkey_drawn_ms ms "" ""
row "  hot-key -> caret shown (blink phase included)" hotkey_caret_ms ms "" ""
row "  hot-key -> panel hidden" hide_ms ms "" ""
row "Key -> new rows drawn (\"$LETTER\", $LETTER_HITS names)" key_rows_ms ms "<= 16 ms" 'm <= 16'
row "  key -> rows settled" key_settled_ms ms "" ""
row "  second letter (\"$LETTER$BENCH_LETTER2\") -> changed rows" key2_rows_ms ms "" ""
row "  second letter -> rows settled" key2_settled_ms ms "" ""
row "  BackSpace -> idle card" backspace_ms ms "" ""
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$failed"
