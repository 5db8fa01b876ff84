# Helpers of the end-to-end tests: the program on a private X display with a fresh home per
# start, driven through the automation server with curl, and the test runner's bookkeeping.
# Every wait is bounded; nothing outlives the run.

E2E_REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$E2E_REPO/scripts/desktop_lib.sh"
E2E_OUT=$E2E_REPO/build/e2e

E2E_TMP=""
QEV_PIDS=()
E2E_LOG=""   # log prefix of the running test
E2E_FAILED=""
E2E_STARTS=0 # programs started by the running test

e2e_init() {
  mkdir -p "$E2E_OUT/logs"
  E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/qev-e2e.XXXXXX")
}

# Why the current test failed; the runner prints it.
fail() {
  E2E_FAILED="$*"
  echo "    FAIL: $*" >&2
  return 1
}

# A display of our own, unless QEV_E2E_DISPLAY names one to use (the session's DISPLAY is never
# taken over on its own: the tests press the global hot-key and type on the display).
start_display() {
  if [ -n "${QEV_E2E_DISPLAY:-}" ]; then
    export DISPLAY=$QEV_E2E_DISPLAY
    return 0
  fi
  start_xvfb "$E2E_TMP" "$E2E_OUT/logs/xvfb.log" && return 0
  echo "e2e: Xvfb did not start (see $E2E_OUT/logs/xvfb.log)" >&2
  return 1
}

# new_home [--first-run]: a fresh home (make_home) for the next start_qev to use; lets a test put
# files in it first.
new_home() {
  make_home "$E2E_TMP" "$@"
  E2E_HOME_READY=$QEV_HOME
}

# record_opens: makes a recording program the home's default for text files, folders and
# mailto: links; what it is asked to open lands in $QEV_OPENED, each argument ended by a NUL.
record_opens() {
  QEV_OPENED=$QEV_HOME/opened
  local apps=$QEV_HOME/.local/share/applications rec=$QEV_HOME/record-open
  mkdir -p "$apps"
  printf '#!/bin/sh\nprintf "%%s\\0" "$@" >>"%s"\n' "$QEV_OPENED" >"$rec"
  chmod +x "$rec"
  printf '[Desktop Entry]\nType=Application\nName=Record Files\nNoDisplay=true\nExec=%s %%F\nMimeType=text/plain;inode/directory;\n' \
    "$rec" >"$apps/qev-record-files.desktop"
  printf '[Desktop Entry]\nType=Application\nName=Record Links\nNoDisplay=true\nExec=%s %%u\nMimeType=x-scheme-handler/mailto;\n' \
    "$rec" >"$apps/qev-record-links.desktop"
  printf '[Default Applications]\ntext/plain=qev-record-files.desktop\ninode/directory=qev-record-files.desktop\nx-scheme-handler/mailto=qev-record-links.desktop\n' \
    >"$QEV_HOME/.config/mimeapps.list"
}

# opened_only PATH: the recording program was asked to open exactly PATH, once, and nothing else.
opened_only() { [ -f "$QEV_OPENED" ] && cmp -s <(printf '%s\0' "$1") "$QEV_OPENED"; }

# The next start_qev uses the home of the last one again.
reuse_home() { E2E_HOME_READY=$QEV_HOME; }

# next_start: the home for the next program (the one new_home made or reuse_home kept, else a
# fresh one) in QEV_HOME, and START_LOG, the log prefix of that start: numbered per test, so a
# test that stops and starts the program keeps every log.
next_start() {
  [ -n "${E2E_HOME_READY:-}" ] || new_home
  QEV_HOME=$E2E_HOME_READY
  E2E_HOME_READY=""
  START_LOG=$E2E_LOG.$E2E_STARTS
  E2E_STARTS=$((E2E_STARTS + 1))
}

# started: the program QEV_PID, with its output in START_LOG.out and .err, is the test's to stop.
started() {
  QEV_ERR=$START_LOG.err
  QEV_PIDS+=("$QEV_PID")
}

# start_qev [NAME=VALUE...]: the program (launch_qev) with a fresh home, or the one new_home made
# or reuse_home kept. Sets QEV_PID and QEV_HOME.
start_qev() {
  next_start
  # A sanitizer build of the program (QEV_BIN) keeps its options.
  local -a sanitizer=()
  [ -n "${ASAN_OPTIONS:-}" ] && sanitizer+=("ASAN_OPTIONS=$ASAN_OPTIONS")
  [ -n "${UBSAN_OPTIONS:-}" ] && sanitizer+=("UBSAN_OPTIONS=$UBSAN_OPTIONS")
  launch_qev "$START_LOG.out" "$START_LOG.err" "${sanitizer[@]}" "$@"
  started
}

# Ends the program and everything in its process group (the web processes), and reaps it.
stop_qev() { stop_group "$1"; }

stop_all_qev() {
  local pid
  for pid in "${QEV_PIDS[@]}"; do stop_qev "$pid"; done
  QEV_PIDS=()
}

wait_health() { await_health 30 || fail "$HEALTH_ERR"; }

# http METHOD PATH [curl options...]: prints the status code.
http() {
  local method=$1 path=$2
  shift 2
  curl -s --noproxy '*' -m 5 -o /dev/null -w '%{http_code}' -X "$method" "$@" "$QEV_BASE$path"
}

# Whether the clipboard offers text. Asks for the targets only: xclip serves one transfer at a
# time, and a reader that leaves a long one half-read would hold it up.
clipboard_offers_text() { timeout 5 xclip -o -selection clipboard -t TARGETS 2>/dev/null | grep -q UTF8_STRING; }

# Asks again for the history's entry row (each time a new search) until it counts one item.
paste_history_holds_one() {
  input clip
  poll 2 view_is '.Query == "clip" and .Searching == false' &&
    view_is '.Rows[]? | select(.ID == "qev.clipboard.entry") | .Subtitle == "1 items"'
}

# wait_view JQ [SECONDS]: until the current view satisfies the jq expression.
wait_view() {
  poll "${2:-10}" view_is "$1" && return 0
  fail "no view with $1; last: $(view | head -c 400)"
}

panel_visible() { xdotool search --onlyvisible --name '^Qev$' >/dev/null 2>&1; }
panel_hidden() { ! panel_visible; }
wait_visible() { poll "${1:-10}" panel_visible || fail "the panel did not show"; }
wait_hidden() { poll "${1:-10}" panel_hidden || fail "the panel did not hide"; }

hotkey() { xdotool key ctrl+shift+space; }

screenshot() { import -window root "$1" 2>/dev/null; }

# The panel window's place on the screen as an ImageMagick geometry (WxH+X+Y).
panel_geometry() {
  local geo
  geo=$(xdotool search --onlyvisible --name '^Qev$' getwindowgeometry --shell 2>/dev/null | head -n 6) ||
    return 1
  local X Y WIDTH HEIGHT
  eval "$(grep -E '^(X|Y|WIDTH|HEIGHT)=[0-9]+$' <<<"$geo")"
  [ -n "${WIDTH:-}" ] || return 1
  echo "${WIDTH}x${HEIGHT}+${X}+${Y}"
}

# panel_shot FILE: a screenshot of the panel window alone.
panel_shot() {
  local geo
  geo=$(panel_geometry) || return 1
  import -window root -crop "$geo" +repage "$1" 2>/dev/null
}

# brightness FILE WxH+X+Y: the mean brightness (0 to 1) of a part of a picture.
brightness() {
  convert "$1" -crop "$2" +repage -colorspace Gray -format '%[fx:mean]' info:
}

# colour_pixels FILE COLOUR: how many pixels of the picture are close to the colour.
colour_pixels() {
  convert "$1" -alpha off -fuzz 12% -fill black +opaque "$2" -fill white -opaque "$2" \
    -colorspace Gray -format '%[fx:round(mean*w*h)]' info:
}

# The pixels of a picture below the query bar (62 px), where the card changes with the view:
# the blinking caret in the bar would never let two shots agree.
below_bar() { convert "$1" -crop 680x458+0+62 +repage rgba:- 2>/dev/null | md5sum; }

# settled_shot FILE CHECK [SECONDS]: a screenshot of the panel once CHECK (a command given the
# picture) accepts it and the card has stopped moving (two shots in a row agree below the bar).
settled_shot() {
  local file=$1 check=$2 limit=${3:-10}
  local a=$E2E_TMP/shot-a.png b=$E2E_TMP/shot-b.png
  local deadline=$((SECONDS + limit)) previous="" current
  while [ "$SECONDS" -lt "$deadline" ]; do
    if panel_shot "$a" && "$check" "$a"; then
      current=$(below_bar "$a")
      if [ "$current" = "$previous" ]; then
        mv "$a" "$file"
        echo "    screenshot: $file"
        return 0
      fi
      previous=$current
      mv "$a" "$b"
    else
      previous=""
    fi
    sleep 0.1
  done
  [ -f "$b" ] && cp "$b" "$file"
  fail "no settled screenshot passing $check (last try: $file)"
}

e2e_cleanup() {
  stop_all_qev
  stop_xvfb
  [ -n "$E2E_TMP" ] && rm -rf "$E2E_TMP"
  E2E_TMP=""
}
