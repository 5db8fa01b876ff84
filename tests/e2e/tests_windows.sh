# Processes and window layouts: the process list as the program sees it, and an xterm placed by
# the layouts under a real window manager (openbox), on one display and across two monitors.

E2E_TESTS+=(
  test_quit_lists_processes_but_not_qev
  test_quitting_a_process_that_ended_says_so
  test_window_layouts_place_the_front_window
  test_next_display_moves_between_monitors
)

test_quit_lists_processes_but_not_qev() {
  sleep 300 &
  local child=$!
  quit_lists "$child"
  local ok=$?
  kill "$child"
  wait "$child" 2>/dev/null
  return $ok
}

# A row outlives its process: Enter on it then signals nothing (the id may be another program's
# by now) and says so, and the panel stays.
test_quitting_a_process_that_ended_says_so() {
  sleep 300 &
  local child=$! i
  start_qev QEV_E2E=1
  wait_health || { kill "$child"; return 1; }
  wait_visible || { kill "$child"; return 1; }
  input "quit sleep"
  wait_view "([.Rows[]? | select(.ID == \"qev.processes.$child\")] | length) == 1" ||
    { kill "$child"; return 1; }
  # Other sleep processes may be listed: the child's row is chosen with the arrow keys.
  for i in $(seq 1 50); do
    view_is ".SelectedID == \"qev.processes.$child\"" && break
    key 4
  done
  kill -KILL "$child"
  wait "$child" 2>/dev/null
  view_is ".SelectedID == \"qev.processes.$child\"" || { fail "the child's row is not selected"; return 1; }
  key 0
  wait_view '.Toast.Text == "No such process"' || return 1
  panel_visible || fail "the panel hid"
}

# A check for settled_shot: the first row is drawn on the card.
rows_drawn() { awk -v b="$(brightness "$1" 600x30+40+70)" 'BEGIN { exit !(b > 0.1) }'; }

# quit_lists PID: "quit" lists that sleep process, and never the program itself.
quit_lists() {
  start_qev QEV_E2E=1
  wait_health || return 1
  input "quit"
  wait_view "([.Rows[]? | select(.ID == \"qev.processes.$1\" and .Title == \"sleep\")] | length) == 1" ||
    return 1
  view_is '[.Rows[]? | select(.ID | startswith("qev.processes."))] | length > 1' ||
    { fail "too few processes: $(view | head -c 400)"; return 1; }
  view_is "([.Rows[]? | select(.ID == \"qev.processes.$QEV_PID\")] | length) == 0" ||
    { fail "qev lists itself"; return 1; }
  # Nor its web view's processes.
  local own
  for own in $(pgrep -P "$QEV_PID"); do
    view_is "([.Rows[]? | select(.ID == \"qev.processes.$own\")] | length) == 0" ||
      { fail "qev lists its own process $own ($(ps -o comm= -p "$own"))"; return 1; }
  done
  # The picture needs the page to have loaded (page_ready: tests.sh).
  page_ready || return 1
  input "quit sleep"
  wait_view "([.Rows[]? | select(.ID == \"qev.processes.$1\")] | length) == 1" || return 1
  settled_shot "$E2E_OUT/processes-quit-sleep.png" rows_drawn
}

XTERM_PID=""
XTERM_WIN=""
# The resize steps of the xterm (its character cell): its size lands on a whole number of them.
XTERM_INC_W=0
XTERM_INC_H=0

active_is() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }

# openbox with a home of its own, qev, and an xterm in front of it.
start_desktop() {
  start_openbox "$E2E_TMP/openbox" "$E2E_LOG.openbox" || { fail "openbox did not start"; return 1; }
  start_qev QEV_E2E=1
  wait_health || return 1
  wait_visible || return 1
  page_ready || return 1
  key 1  # Escape on an empty query hides the panel
  wait_hidden || return 1
  xterm -geometry 80x24+50+50 -title qev-e2e-front >/dev/null 2>&1 &
  XTERM_PID=$!
  poll 10 xdotool search --name '^qev-e2e-front$' || { fail "no xterm window"; return 1; }
  XTERM_WIN=$(xdotool search --name '^qev-e2e-front$' | head -n1)
  local hints
  hints=$(xprop -id "$XTERM_WIN" WM_NORMAL_HINTS)
  read -r XTERM_INC_W XTERM_INC_H < <(sed -n 's/.*resize increment: \([0-9]*\) by \([0-9]*\).*/\1 \2/p' <<<"$hints")
  XTERM_INC_W=${XTERM_INC_W:-0}
  XTERM_INC_H=${XTERM_INC_H:-0}
}

stop_desktop() {
  stop_all_qev
  [ -n "$XTERM_PID" ] && kill "$XTERM_PID" 2>/dev/null && wait "$XTERM_PID" 2>/dev/null
  stop_openbox
  XTERM_PID=""
  XTERM_WIN=""
  # openbox leaves its root-window properties behind; the tests after these expect none.
  local prop
  for prop in $(xprop -root | sed -n 's/^\(_NET_[A-Z_]*\|_OB_[A-Z_]*\)[(:].*/\1/p'); do
    xprop -root -remove "$prop"
  done
}

# frame_of WIN: "X Y W H" of the window's frame, the window manager's decorations included.
frame_of() {
  local info x y w h l r t b
  info=$(xwininfo -id "$1" 2>/dev/null) || return 1
  x=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$info")
  y=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$info")
  w=$(awk '/^ *Width:/ {print $NF}' <<<"$info")
  h=$(awk '/^ *Height:/ {print $NF}' <<<"$info")
  read -r l r t b < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ,)
  echo "$((x - ${l:-0})) $((y - ${t:-0})) $((w + ${l:-0} + ${r:-0})) $((h + ${t:-0} + ${b:-0}))"
}

# frame_near X Y W H: the xterm's frame starts within a few pixels of X,Y, and its size is at
# most a few pixels over W,H and at most one character cell (plus those pixels) under it.
frame_near() {
  local fx fy fw fh slack=4
  read -r fx fy fw fh < <(frame_of "$XTERM_WIN") || return 1
  [ $((fx - $1)) -le $slack ] && [ $(($1 - fx)) -le $slack ] &&
    [ $((fy - $2)) -le $slack ] && [ $(($2 - fy)) -le $slack ] &&
    [ "$fw" -le $(($3 + slack)) ] && [ "$fw" -ge $(($3 - XTERM_INC_W - slack)) ] &&
    [ "$fh" -le $(($4 + slack)) ] && [ "$fh" -ge $(($4 - XTERM_INC_H - slack)) ]
}

# place QUERY ROW: brings the xterm to the front, shows the panel with the hot-key, types the
# query and chooses the layout's row.
place() {
  xdotool windowactivate "$XTERM_WIN" 2>/dev/null
  poll 5 active_is "$XTERM_WIN" || { fail "the xterm did not come to the front"; return 1; }
  hotkey
  wait_visible || return 1
  input "$1"
  wait_view ".Query == \"$1\" and .SelectedID == \"qev.windows.row.qev.windows.$2\"" || return 1
  key 0
  wait_hidden
}

# expect_frame WHAT X Y W H: waits for the xterm's frame to get there.
expect_frame() {
  local what=$1
  shift
  poll 5 frame_near "$@" || fail "$what: frame at $(frame_of "$XTERM_WIN"), expected $*"
}

maximized() {
  local state
  state=$(xprop -id "$XTERM_WIN" _NET_WM_STATE)
  [[ $state == *_NET_WM_STATE_MAXIMIZED_VERT* && $state == *_NET_WM_STATE_MAXIMIZED_HORZ* ]]
}

window_layouts() {
  start_desktop || return 1
  # openbox without panels: the work area is the whole 1280x1024 screen.
  place "left half" leftHalf && expect_frame "left half" 0 0 640 1024 || return 1
  hotkey
  wait_visible || return 1
  input "half"
  wait_view '[.Rows[]?.ID] | index("qev.windows.row.qev.windows.bottomHalf") != null' || return 1
  settled_shot "$E2E_OUT/window-layouts-half.png" rows_drawn || return 1
  key 1
  wait_hidden || return 1
  place "top right quarter" topRight && expect_frame "top right quarter" 640 0 640 512 || return 1
  local fx fy fw fh
  read -r fx fy fw fh < <(frame_of "$XTERM_WIN")
  place "center" center &&
    expect_frame "center" $(((1280 - fw) / 2)) $(((1024 - fh) / 2)) "$fw" "$fh" || return 1
  place "maximize" maximize || return 1
  poll 5 maximized || { fail "maximize: $(xprop -id "$XTERM_WIN" _NET_WM_STATE)"; return 1; }
  expect_frame "maximize" 0 0 1280 1024 || return 1
  screenshot "$E2E_OUT/window-layouts-maximized.png"
  # Any other layout takes the window out of its maximised state first.
  place "left half" leftHalf && expect_frame "left half after maximize" 0 0 640 1024 || return 1
  ! maximized || fail "still maximized after left half"
}

test_window_layouts_place_the_front_window() {
  window_layouts
  local ok=$?
  stop_desktop
  return $ok
}

next_display() {
  # Two monitors side by side on the one screen, as RandR 1.5 lets a client define them.
  xrandr --setmonitor qev-left 640/170x1024/270+0+0 screen >/dev/null &&
    xrandr --setmonitor qev-right 640/170x1024/270+640+0 none >/dev/null ||
    { fail "xrandr cannot define two monitors"; return 1; }
  [ "$(xrandr --listmonitors | head -n1)" = "Monitors: 2" ] ||
    { fail "two monitors expected: $(xrandr --listmonitors | tr '\n' ' ')"; return 1; }
  start_desktop || return 1
  place "left half" leftHalf && expect_frame "left half of the left monitor" 0 0 320 1024 || return 1
  place "next" nextDisplay && expect_frame "next display" 640 0 320 1024 || return 1
  screenshot "$E2E_OUT/window-layouts-next-display.png"
  # Two monitors: the next one after the last is the first again, as is the previous one.
  place "next" nextDisplay && expect_frame "next display, wrapped" 0 0 320 1024 || return 1
  place "prev" previousDisplay && expect_frame "previous display" 640 0 320 1024
}

test_next_display_moves_between_monitors() {
  next_display
  local ok=$?
  stop_desktop
  xrandr --delmonitor qev-left >/dev/null 2>&1
  xrandr --delmonitor qev-right >/dev/null 2>&1
  return $ok
}
