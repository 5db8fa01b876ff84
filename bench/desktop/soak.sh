#!/usr/bin/env bash
# Memory over use: thousands of varied queries through the automation server (application
# names typed letter by letter, sums, other providers' words, entering and leaving the clipboard
# mode with copies in it) and a few huge pastes (a real Ctrl+V of ~10 MB copied text into the
# field: the clipboard history takes the whole text, the field the first 65,536 characters; the
# first before any query, for a figure of its own), with the summed PSS of the program and its web
# processes every few hundred queries, right away and again after a rest. The curve is flat when
# every rested figure stays within 10% of the idle start.
#
#   flock /tmp/qev-e2e.lock bench/desktop/soak.sh [QUERIES [EVERY [PASTES]]]
#                                     (defaults 300, 100 and 2; by hand, say 4000 250 6)
# QEV_BENCH_SMAPS=DIR keeps every process's /proc/PID/smaps at the end.
# The automation server listens on the fixed port 19876: run it under the end-to-end lock.
set -uo pipefail
source "$(dirname "$0")/lib.sh"

QUERIES=${1:-300}
EVERY=${2:-100}
PASTES=${3:-2}
PASTE_MB=${QEV_BENCH_PASTE_MB:-10}
# Seconds at rest before the second figure of each mark: the web process hands memory back on a
# 5 s check, so a figure taken right after a burst of typing holds what the next check frees.
REST=${QEV_BENCH_REST:-10}

bench_need || exit 1
command -v xclip >/dev/null || { echo "soak: xclip is missing: run scripts/deps.sh" >&2; exit 1; }
poll 10 port_closed || { echo "soak: port $QEV_PORT is taken by another program" >&2; exit 1; }
bench_init
bench_display || exit 1
bench_apps
mapfile -t NAMES < <(grep -h '^Name=' -r "$BENCH_TMP/data/applications" | cut -d= -f2-)

XCLIP_PID=""
soak_cleanup() {
  [ -n "$XCLIP_PID" ] && kill "$XCLIP_PID" 2>/dev/null
  bench_cleanup
}
trap soak_cleanup EXIT

# wait_view JQ [ARGS...]: until the launcher's view satisfies the filter, for at most 10 s.
wait_view() {
  local deadline=$((SECONDS + 10))
  until view_is "$@"; do
    [ "$SECONDS" -ge "$deadline" ] && { echo "soak: no view with $1" >&2; return 1; }
    sleep 0.02
  done
}
# query TEXT: types it and waits for its search to finish.
query() {
  input "$1"
  wait_view --arg q "$1" '.Query == $q and .Searching == false'
  COUNT=$((COUNT + 1))
}

# shellcheck disable=SC2086  # QEV_BENCH_ENV: NAME=VALUE words for the program, as in run.sh
bench_start QEV_E2E=1 ${QEV_BENCH_ENV:-}
await_health 60 || { echo "soak: $HEALTH_ERR" >&2; exit 1; }
# Keys reach the page once it runs: type into the field until the launcher sees it.
deadline=$((SECONDS + 30))
until view_is '.Query == "1"'; do
  [ "$SECONDS" -ge "$deadline" ] && { echo "soak: typing never reached the page" >&2; exit 1; }
  xdotool key ctrl+a 1
  sleep 0.3
done
xdotool key ctrl+a BackSpace
wait_view '.Query == "" and .Searching == false' || exit 1
sleep 3

LOG=$BENCH_TMP/soak.tsv
IDLE=""
RESTED_MAX=""
# measure LABEL: one line of the curve.
measure() {
  local line
  line=$(bench_pss | awk -v label="$1" '
    { kb[$1] += $2 }
    END { printf "%-14s %8.1f", label, kb["total"] / 1024
          for (n in kb) if (n != "total") printf "   %s %.1f", n, kb[n] / 1024
          printf "\n" }')
  echo "$line" | tee -a "$LOG"
  [ -z "$IDLE" ] && IDLE=$(awk '{ print $2 }' <<<"$line")
  return 0
}
# rested LABEL: an empty query, REST seconds at rest, then a line of the curve that counts for
# its flatness.
rested() {
  input ""
  sleep "$REST"
  measure "$1"
  RESTED_MAX=$(tail -n1 "$LOG" | awk -v m="$RESTED_MAX" '{ print (m == "" || $2 > m) ? $2 : m }')
}

echo "soak: $QUERIES queries, PSS every $EVERY, $PASTES pastes of $PASTE_MB MB; load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-14s %8s   %s\n' "queries" "PSS MB" "per process (MB)"
measure "idle"

# A text as long as a huge paste, on one line (the field keeps one line).
PASTE=$BENCH_TMP/paste.txt
head -c $((PASTE_MB * 786432)) /dev/urandom | base64 -w0 >"$PASTE"
paste_huge() {
  [ -n "$XCLIP_PID" ] && kill "$XCLIP_PID" 2>/dev/null
  xclip -selection clipboard -quiet -i "$PASTE" >/dev/null 2>&1 &
  XCLIP_PID=$!
  sleep 0.5
  xdotool key ctrl+a ctrl+v
  local size
  size=$(stat -c %s "$PASTE")
  # The field keeps at most 65,536 characters; the launcher has the text once the page sent it.
  # xclip answers one reader at a time: a paste asked for while the launcher's history still reads
  # the text is not answered, and comes back empty after half a minute. Then it pastes once more.
  local deadline=$((SECONDS + 90)) again=$((SECONDS + 35))
  until view_is --argjson n "$size" '(.Query | length) as $l | $l == $n or $l == 65536'; do
    [ "$SECONDS" -ge "$deadline" ] && { echo "soak: the paste never reached the launcher" >&2; return 1; }
    if [ "$SECONDS" -ge "$again" ]; then
      xdotool key ctrl+a ctrl+v
      again=$deadline
    fi
    sleep 0.5
  done
  xdotool key ctrl+a BackSpace
  wait_view '.Query == "" and .Searching == false' || return 1
  COUNT=$((COUNT + 1))
}

WORDS=("settings" "lock" "wifi" "remind me tomorrow at 9" "calendar" "contacts" "quit" "layout"
  "g weather" "~/" "sleep" "processes" "snippets" "2 + 2 * 3" "clip")
COUNT=0
# The first paste comes before any query, so that its own figure compares with the idle one; the
# others are spread over the queries.
ONE_PASTE=""
pastes_done=0
if [ "$PASTES" -gt 0 ]; then
  paste_huge || exit 1
  pastes_done=1
  rested "paste+${REST}s"
  ONE_PASTE=$(tail -n1 "$LOG" | awk '{ print $2 }')
fi
next_mark=$EVERY
paste_step=$((PASTES > 0 ? QUERIES / PASTES : QUERIES + 1))
next_paste=$paste_step
RANDOM=7
while [ "$COUNT" -lt "$QUERIES" ]; do
  case $((RANDOM % 10)) in
    0 | 1 | 2 | 3)
      # An application's name, typed letter by letter.
      name=${NAMES[RANDOM % ${#NAMES[@]}]}
      for ((n = 1; n <= ${#name} && n <= 6; n++)); do query "${name:0:n}" || exit 1; done
      ;;
    4)
      # The one-letter query of the key figure (about 500 rows).
      query "$BENCH_LETTER" || exit 1
      [ -n "${LETTER_ROWS:-}" ] || LETTER_ROWS=$(view | jq '.Rows | length')
      ;;
    5)
      expr="$((RANDOM % 1000))*$((RANDOM % 97 + 1))+$((RANDOM % 50))/$((RANDOM % 9 + 1))"
      query "$expr" || exit 1
      # Now and then the result is copied: the clipboard history fills as in use.
      if ((RANDOM % 4 == 0)); then
        key 0
        sleep 0.6
      fi
      ;;
    6 | 7)
      query "${WORDS[RANDOM % ${#WORDS[@]}]}" || exit 1
      ;;
    8 | 9)
      # Into the clipboard mode, a filter or two, and out again.
      query "clip" || exit 1
      # Applications named like it may rank first, and the selection may stay on a row it had
      # before: the arrow keys go from the selected row to the entry.
      at=$(view |
        jq '.SelectedID as $sel | [.Rows[]?.ID] as $ids | ($ids | index("qev.clipboard.entry")) - (($ids | index($sel)) // 0)' 2>/dev/null)
      [[ "$at" =~ ^-?[0-9]+$ ]] || { echo "soak: no clipboard entry row for \"clip\"" >&2; exit 1; }
      for ((k = 0; k < at; k++)); do key 4; done
      for ((k = 0; k > at; k--)); do key 3; done
      wait_view '.SelectedID == "qev.clipboard.entry"' || exit 1
      key 0
      wait_view '.Mode.ID == "qev.clipboard" and .Searching == false' || exit 1
      query "$((RANDOM % 10))" || exit 1
      key 1
      wait_view '.Mode == null and .Query == ""' || exit 1
      ;;
  esac
  if [ "$pastes_done" -lt "$PASTES" ] && [ "$COUNT" -ge "$next_paste" ]; then
    paste_huge || exit 1
    pastes_done=$((pastes_done + 1))
    next_paste=$((next_paste + paste_step))
  fi
  if [ "$COUNT" -ge "$next_mark" ]; then
    measure "$COUNT"
    [ "$COUNT" -lt "$QUERIES" ] && rested "$COUNT+${REST}s"
    next_mark=$((next_mark + EVERY))
  fi
done
rested "end+${REST}s"
# QEV_BENCH_SMAPS=DIR keeps each process's memory map at the end, to see where the bytes are.
if [ -n "${QEV_BENCH_SMAPS:-}" ]; then
  mkdir -p "$QEV_BENCH_SMAPS"
  for pid in $(bench_tree "$QEV_PID"); do
    cp "/proc/$pid/smaps" "$QEV_BENCH_SMAPS/$(cat "/proc/$pid/comm" 2>/dev/null).$pid.smaps" 2>/dev/null
  done
fi
end=$(tail -n1 "$LOG" | awk '{ print $2 }')
echo "soak: \"$BENCH_LETTER\" gave ${LETTER_ROWS:-?} rows"
[ -n "$ONE_PASTE" ] && awk -v idle="$IDLE" -v p="$ONE_PASTE" -v mb="$PASTE_MB" -v rest="$REST" 'BEGIN {
  printf "soak: one %d MB paste, then an empty field: %.1f MB idle -> %.1f MB %d s later (%+.1f%%)\n",
    mb, idle, p, rest, (p - idle) / idle * 100 }'
awk -v idle="$IDLE" -v end="$end" -v top="$RESTED_MAX" -v q="$COUNT" -v rest="$REST" 'BEGIN {
  d = (end - idle) / idle * 100
  t = (top - idle) / idle * 100
  printf "soak: %d queries: %.1f MB idle -> %.1f MB at the end (%+.1f%%), at most %.1f MB (%+.1f%%) %d s after a mark: %s\n",
    q, idle, end, d, top, t, rest, (t <= 10 ? "flat (within 10% of idle)" : "GROWS (more than 10% above idle)") }'
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
