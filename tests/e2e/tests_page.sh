# The panel and its page: keys typed at once, a readable card, nothing left behind at exit.

E2E_TESTS+=(
  test_keys_typed_at_once_after_the_hotkey
  test_hotkey_and_typing_in_one_breath_over_a_terminal
  test_keys_typed_while_the_page_starts
  test_wayland_session_reports_the_hotkey_failed
  test_card_readable_over_a_busy_background
  test_panel_never_flashes_black_without_a_compositor
  test_web_process_ends_with_the_program
)

# ---- Helpers run beside the program (a window manager, a compositor) ----

PAGE_HELPERS=()

# start_helper NAME COMMAND...: a program the test needs on the display, ended by stop_helpers.
start_helper() {
  local name=$1
  shift
  "$@" >"$E2E_LOG.$name.log" 2>&1 &
  PAGE_HELPERS+=("$!")
}

stop_helpers() {
  local pid
  for pid in "${PAGE_HELPERS[@]}"; do
    kill -TERM "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  PAGE_HELPERS=()
}

# with_helpers BODY: runs the test body, then ends the helpers and puts the plain root back
# whatever the outcome, so later tests find the display as it was.
with_helpers() {
  "$@"
  local rc=$?
  stop_all_qev
  stop_helpers
  xsetroot -solid black 2>/dev/null
  return $rc
}

# ---- Keys ----

# The field is the launcher's query: typed text reaches it whole.
query_is() { wait_view ".Query == $(jq_str "$1")" "${2:-10}"; }

keys_after_hotkey() {
  start_helper openbox openbox --sm-disable
  start_qev QEV_E2E=1
  wait_health || return 1
  wait_visible || return 1
  page_ready || return 1
  # Hidden for a moment, then longer; the keys follow the hot-key at once, as a user types.
  local hidden
  for hidden in 0.3 1 0.3 8; do
    hotkey
    wait_hidden || return 1
    sleep "$hidden"
    hotkey
    xdotool type --delay 30 '2+3'
    query_is "2+3" 5 || { fail "after $hidden s hidden: $(view | jq -c .Query)"; return 1; }
    wait_view "$calc_selected" || return 1
  done
}

test_keys_typed_at_once_after_the_hotkey() { with_helpers keys_after_hotkey; }

# The hot-key and the typing in one breath, with a terminal in front: the query gets every key
# in order and the terminal none, though the keys come before the panel can have the focus.
keys_in_one_breath() {
  start_helper openbox openbox --sm-disable
  start_qev QEV_E2E=1
  wait_health || return 1
  wait_visible || return 1
  page_ready || return 1
  hotkey
  wait_hidden || return 1
  local typed=$E2E_TMP/terminal-typed win round
  : >"$typed"
  # The terminal's program writes each key it gets to the file at once.
  start_helper xterm xterm -title qev-e2e-typing -e sh -c "stty -icanon -echo; exec cat >'$typed'"
  poll 10 xdotool search --name '^qev-e2e-typing$' || { fail "no xterm window"; return 1; }
  win=$(xdotool search --name '^qev-e2e-typing$' | head -n1)
  for round in 1 2 3; do
    xdotool windowactivate --sync "$win" 2>/dev/null
    poll 5 eval '[ "$(xdotool getactivewindow 2>/dev/null)" = "$win" ]' ||
      { fail "the xterm did not come to the front"; return 1; }
    xdotool key ctrl+shift+space type --delay 0 '2+3'
    query_is "2+3" 5 || { fail "round $round: the query is $(view | jq -c .Query)"; return 1; }
    wait_view "$calc_selected" || return 1
    hotkey
    wait_hidden || return 1
  done
  # The terminal still takes keys, and had none of the query's.
  xdotool windowactivate --sync "$win" 2>/dev/null
  xdotool type --delay 0 'ok'
  poll 5 grep -q ok "$typed" || { fail "the terminal took no keys afterwards"; return 1; }
  [ "$(cat "$typed")" = ok ] || { fail "the terminal got: $(od -c "$typed" | head -3)"; return 1; }
}

test_hotkey_and_typing_in_one_breath_over_a_terminal() { with_helpers keys_in_one_breath; }

# Typing starts as soon as the panel shows, while the page may still be starting: the keys
# wait for it and arrive in order.
test_keys_typed_while_the_page_starts() {
  start_qev QEV_E2E=1
  poll 30 panel_visible || { fail "the panel did not show"; return 1; }
  xdotool type --delay 60 '1+2+3+4+5+6'
  wait_health || return 1
  query_is "1+2+3+4+5+6" 15 || return 1
  wait_view '([.Rows[]? | select(.Title == "21")] | length) == 1'
}

# ---- Hot-key ----

# Under Wayland the X11 grab would take but never fire: the failure is logged instead, and the
# program goes on.
test_wayland_session_reports_the_hotkey_failed() {
  local env
  for env in WAYLAND_DISPLAY=wayland-0 XDG_SESSION_TYPE=wayland; do
    start_qev QEV_E2E=1 "$env"
    wait_health || return 1
    poll 10 grep -q 'hotkey: .*Wayland' "$QEV_ERR" ||
      { fail "no hotkey: line with $env: $(cat "$QEV_ERR")"; return 1; }
    wait_visible || return 1
    hotkey
    sleep 1
    panel_visible || { fail "the hot-key was bound with $env"; return 1; }
    health_ok || { fail "the program stopped serving with $env"; return 1; }
    stop_all_qev
  done
}

# ---- The card over a busy background ----

# A colourful, detailed picture in a window under the panel, where a translucent card would
# show it: on the root window too, for the display without a compositor.
busy_background() {
  local bg=$E2E_TMP/busy.png
  [ -f "$bg" ] || convert -size 640x512 -seed 13 plasma:fractal -resize 1280x1024 \
    \( -size 1280x1024 pattern:checkerboard \) -compose overlay -composite "$bg" || return 1
  # display answers 1 even when the root took the picture.
  display -window root "$bg"
  start_helper backdrop display -geometry +0+0 "$bg"
  poll 10 xdotool search --onlyvisible --name 'busy.png'
}

# card_figures FILE: "SPREAD CONTRAST" of a panel screenshot with the calculator row drawn:
# SPREAD is the standard deviation of the brightness of an empty stretch of the query bar (a
# card that lets the background through is not flat); CONTRAST is the ratio of the row's muted
# subtitle ("2+3 =") against the card around it, from their relative luminances: the card is
# the commonest colour of the patch, the text the pixel furthest from it.
card_figures() {
  local shot=$1 spread
  spread=$(convert "$shot" -crop 300x20+200+20 +repage -colorspace Gray \
    -format '%[fx:standard_deviation]' info:)
  convert "$shot" -crop 50x14+16+79 +repage -depth 8 txt:- |
    sed -nE 's/^[0-9]+,[0-9]+: *\(([0-9]+),([0-9]+),([0-9]+).*/\1 \2 \3/p' |
    awk -v spread="$spread" '
      function lin(c) { c /= 255; return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ^ 2.4 }
      {
        l = 0.2126 * lin($1) + 0.7152 * lin($2) + 0.0722 * lin($3)
        key = sprintf("%.4f", l)
        count[key]++
        lum[NR] = l
      }
      END {
        best = 0
        for (k in count) if (count[k] > best) { best = count[k]; bg = k + 0 }
        far = bg
        for (i in lum) if ((lum[i] - bg) ^ 2 > (far - bg) ^ 2) far = lum[i]
        hi = far > bg ? far : bg
        lo = far > bg ? bg : far
        printf "%.4f %.2f\n", spread, (hi + 0.05) / (lo + 0.05)
      }'
}

# calc_drawn FILE: the calculator row is drawn (for settled_shot): the body is lit and an empty
# stretch of the row is flat (the busy background alone is lit too, but never flat).
calc_drawn() {
  body_drawn "$1" || return 1
  awk -v s="$(convert "$1" -crop 300x20+200+90 +repage -colorspace Gray \
    -format '%[fx:standard_deviation]' info:)" 'BEGIN { exit !(s < 0.02) }'
}

# card_readable LABEL [COMMAND]: the calculator's card over the busy background, COMMAND run
# once it is up (e.g. a compositor starting after the launcher, as at a desktop's log-in).
card_readable() {
  local label=$1
  busy_background || { fail "cannot draw the background"; return 1; }
  start_qev QEV_E2E=1
  wait_health || return 1
  wait_visible || return 1
  page_ready || return 1
  input "2+3"
  wait_view "$calc_selected" || return 1
  [ $# -lt 2 ] || "${@:2}"
  local shot=$E2E_OUT/page-card-$label.png
  settled_shot "$shot" calc_drawn || return 1
  local figures spread contrast
  figures=$(card_figures "$shot")
  read -r spread contrast <<<"$figures"
  echo "    $label: card spread $spread, subtitle contrast $contrast:1"
  awk -v s="$spread" 'BEGIN { exit !(s < 0.02) }' ||
    { fail "$label: the background shows through the card (spread $spread, $shot)"; return 1; }
  awk -v c="$contrast" 'BEGIN { exit !(c >= 4.5) }' ||
    { fail "$label: subtitle contrast $contrast:1 is below 4.5:1 ($shot)"; return 1; }
  # Beside the card the desktop shows, not a black slab of the window.
  local beside
  beside=$(brightness "$shot" 600x200+40+300)
  awk -v b="$beside" 'BEGIN { exit !(b > 0.05) }' ||
    fail "$label: the window is black beside the card (brightness $beside, $shot)"
}

card_without_compositor() { card_readable plain; }

card_with_compositor() {
  start_helper xcompmgr xcompmgr
  sleep 0.5
  card_readable composited
}

card_before_compositor() { card_readable composited-later start_helper xcompmgr xcompmgr; }

test_card_readable_over_a_busy_background() {
  with_helpers card_without_compositor || return 1
  with_helpers card_with_compositor || return 1
  with_helpers card_before_compositor
}

# ---- No black flashes without a compositor ----

QEV_PROBE=${QEV_PROBE:-$E2E_REPO/build/release/bench/desktop/qev_probe}

# black_pixels FILE: how many shown pixels of the picture are pure black (the probe leaves what
# lies outside the window's shape transparent).
black_pixels() {
  convert "$1" -background white -alpha remove -fill white +opaque black -colorspace Gray \
    -format '%[fx:round((1-mean)*w*h)]' info:
}

# recorded_without_black NAME COMMAND...: records the panel's frames while COMMAND runs, and fails
# on a frame with a black stretch (thousands of pixels; the card draws no black of its own).
recorded_without_black() {
  local name=$1 dir=$E2E_OUT/page-$1
  shift
  rm -rf "$dir"
  mkdir -p "$dir"
  "$QEV_PROBE" record 1.5 "$dir" >"$E2E_LOG.probe-$name.log" 2>&1 &
  local probe=$!
  sleep 0.3
  "$@"
  wait "$probe" || { fail "$name: the probe failed: $(tail -3 "$E2E_LOG.probe-$name.log")"; return 1; }
  local frame black frames=0
  for frame in "$dir"/*.pam; do
    black=$(black_pixels "$frame")
    [ "$black" -lt 2000 ] || { fail "$name: $black black pixels in $frame"; return 1; }
    frames=$((frames + 1))
  done
  [ "$frames" -ge 2 ] || fail "$name: only $frames frames recorded in $dir"
}

# The window is shaped to the card, and what a shape newly shows is filled with the window's
# background a frame before the page's pixels for it: the card growing as the first letter is
# typed, and the whole card as the hot-key shows the panel. Neither may flash black.
no_black_flashes() {
  [ -x "$QEV_PROBE" ] || { fail "$QEV_PROBE is not built"; return 1; }
  start_helper openbox openbox --sm-disable
  start_qev QEV_E2E=1
  wait_health || return 1
  wait_visible || return 1
  page_ready || return 1
  recorded_without_black growing xdotool type --delay 20 '2+3' || return 1
  wait_view "$calc_selected" || return 1
  # Escape empties the field, and again hides the panel.
  xdotool key Escape
  wait_view '.Query == ""' || return 1
  xdotool key Escape
  wait_hidden || return 1
  sleep 0.5
  recorded_without_black showing hotkey || return 1
  panel_visible || fail "the hot-key did not show the panel"
}

test_panel_never_flashes_black_without_a_compositor() { with_helpers no_black_flashes; }

# ---- Exit ----

# post_inputs SECONDS N: a client posting /input as fast as the server takes it.
post_inputs() {
  local until=$((SECONDS + $1)) i=0
  while [ "$SECONDS" -lt "$until" ]; do
    i=$((i + 1))
    curl -s --noproxy '*' -m 2 -o /dev/null -X POST --data-binary "$2 $i" "$QEV_BASE/input"
  done
}

# Four clients type into the program; a signal to the program alone (not its process group)
# ends it, and with it every web process it started.
web_process_ends_on() {
  local signal=$1
  start_qev QEV_E2E=1
  wait_health || return 1
  wait_visible || return 1
  page_ready || return 1
  local web group=$QEV_PID
  web=$(pgrep -g "$group" -d ' ' WebKitWebProc)
  [ -n "$web" ] || { fail "no web process in the group of $QEV_PID"; return 1; }
  local -a clients=()
  local n
  for n in 1 2 3 4; do
    post_inputs 9 "client$n" &
    clients+=("$!")
  done
  # Long enough for views to pile up in front of a page that takes each one.
  sleep 5
  kill "-$signal" "$QEV_PID"
  poll 10 bash -c "! kill -0 $QEV_PID" || { fail "qev did not exit on SIG$signal"; return 1; }
  wait "$QEV_PID" 2>/dev/null
  local pid left=""
  for pid in "${clients[@]}"; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  # Its processes go with it (a moment for the kernel to reap them).
  poll 3 bash -c "! pgrep -g $QEV_PID WebKitWebProc" || true
  for pid in $web; do
    kill -0 "$pid" 2>/dev/null && left+="$pid "
  done
  # The program is gone by design: the runner must not count it as died, and whatever of its
  # group is left goes now.
  QEV_PIDS=()
  kill -KILL -- "-$group" 2>/dev/null
  [ -z "$left" ] || fail "web process $left outlived qev after SIG$signal"
}

test_web_process_ends_with_the_program() {
  web_process_ends_on TERM || return 1
  web_process_ends_on INT
}
