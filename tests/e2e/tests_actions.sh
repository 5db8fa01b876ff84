# A row's other actions, the forms of the editors, the settings and ending the session, driven
# with the keys a person presses on the panel.

E2E_TESTS+=(
  test_tab_pins_a_clipboard_entry
  test_force_quit_ends_a_process_that_ignores_term
  test_settings_record_a_hotkey_and_add_a_snippet
  test_restart_asks_the_session_manager_first
  test_wayland_hotkey_through_the_desktop_portal
)

SESSION_FIXTURE=${SESSION_FIXTURE:-$E2E_REPO/build/release/tests/e2e/qev_session_fixture}
PORTAL_FIXTURE=${PORTAL_FIXTURE:-$E2E_REPO/build/release/tests/e2e/qev_portal_fixture}

# start_on_private_bus FIXTURE CALLS [NAME=VALUE...]: the program on a session bus of its own,
# where FIXTURE (given CALLS, the file it records in) took its name first.
start_on_private_bus() {
  local fixture=$1 calls=$2
  shift 2
  next_start
  qev_env
  setsid env -i "${QEV_ENV[@]}" "$@" dbus-run-session -- sh -c \
    '"$0" "$1" & for i in $(seq 100); do grep -q ready "$1" 2>/dev/null && break; sleep 0.05; done
     exec env DISPLAY="$2" QEV_E2E=1 "$3"' \
    "$fixture" "$calls" "$DISPLAY" "$QEV_BIN" >"$START_LOG.out" 2>"$START_LOG.err" &
  QEV_PID=$!
  started
}

# The panel up with a window manager, taking keys.
panel_taking_keys() {
  start_helper openbox openbox --sm-disable
  start_qev QEV_E2E=1 "$@"
  wait_health || return 1
  wait_visible || return 1
  page_ready
}

# typed TEXT: TEXT typed into the panel as a person types it.
typed() { xdotool type --delay 20 "$1"; }

pin_from_actions() {
  panel_taking_keys || return 1
  printf 'pin me please' | setsid xclip -quiet -selection clipboard -i >/dev/null 2>&1 &
  poll 10 clipboard_offers_text || { fail "xclip did not take the clipboard"; return 1; }
  typed "clipboard"
  wait_view '.Rows[0].EntersMode.ID == "qev.clipboard" and .SelectedID == .Rows[0].ID' || return 1
  xdotool key Return
  wait_view '.Mode.ID == "qev.clipboard" and .Rows[0].Title == "pin me please" and .SelectedID == .Rows[0].ID' ||
    return 1
  # The list: Paste (the row's own), Copy, Pin, Delete.
  xdotool key Tab Down Down Return
  wait_view '.Rows[0].Title == "pin me please" and .Rows[0].Subtitle == "Text · Pinned" and .Toast.Text == "Pinned"' ||
    return 1
  # The query and the mode are as they were, and the list is closed: Enter runs the row again.
  view_is '.Mode.ID == "qev.clipboard" and .Query == ""' || { fail "mode or query lost"; return 1; }
}

test_tab_pins_a_clipboard_entry() { with_helpers pin_from_actions; }

# gone_or_dead PID: the process is no more, or only waits for its parent to reap it.
gone_or_dead() { ! kill -0 "$1" 2>/dev/null || [ "$(ps -o stat= -p "$1" | cut -c1)" = Z ]; }

force_quit() {
  local stubborn=$E2E_TMP/qevstubborn pid
  cp "$(command -v sleep)" "$stubborn"
  # Not this shell's child, so nothing reports its end.
  pid=$(sh -c 'trap "" TERM; "$0" 4242 </dev/null >/dev/null 2>&1 & echo $!' "$stubborn")
  sleep 0.3
  kill -TERM "$pid" 2>/dev/null
  sleep 0.3
  kill -0 "$pid" 2>/dev/null || { fail "the stubborn process did not ignore SIGTERM"; return 1; }
  panel_taking_keys || { kill -KILL "$pid"; return 1; }
  typed "kill qevstubborn"
  wait_view '.Rows[0].Title == "qevstubborn" and .SelectedID == .Rows[0].ID' || { kill -KILL "$pid"; return 1; }
  # The list: Quit (the row's own), Force Quit.
  xdotool key Tab Down Return
  poll 10 gone_or_dead "$pid" || { fail "Force Quit left the process running"; kill -KILL "$pid"; return 1; }
}

test_force_quit_ends_a_process_that_ignores_term() { with_helpers force_quit; }

settings_and_snippet() {
  panel_taking_keys || return 1
  # Typed letter by letter: the selection follows the best row, whatever ranked first on the way.
  typed "settings"
  wait_view "$(first_selected "settings" "Settings")" || return 1
  xdotool key Return
  wait_view '.Mode.ID == "qev.settings" and .SelectedID == "qev.settings.hotkey" and .Searching == false' || return 1
  # Enter on the Hot-key row records the next combination pressed.
  xdotool key Return
  sleep 0.3
  xdotool key ctrl+alt+k
  wait_view '.Query == "ctrl+alt+k" and .Rows[0].ID == "qev.settings.setHotkey" and .SelectedID == .Rows[0].ID' ||
    return 1
  xdotool key Return
  wait_view '.Toast.Text == "The hot-key is now Ctrl+Alt+K"' || return 1
  # The new combination hides and shows the panel; the old one no longer does.
  xdotool key ctrl+alt+k
  wait_hidden || return 1
  hotkey
  sleep 1
  panel_hidden || { fail "the old hot-key still shows the panel"; return 1; }
  xdotool key ctrl+alt+k
  wait_visible || return 1
  page_ready || return 1

  # A new snippet, through its form, found by its trigger at once.
  typed "settings"
  wait_view "$(first_selected "settings" "Settings")" || return 1
  xdotool key Return
  wait_view '.Mode.ID == "qev.settings" and .Searching == false' || return 1
  typed "new snippet"
  wait_view '.Query == "new snippet" and .Rows[0].ID == "qev.snippets.new" and .SelectedID == .Rows[0].ID' || return 1
  xdotool key Return
  sleep 0.3
  typed "Greeting"
  xdotool key Tab
  typed ";hey"
  xdotool key Tab
  typed "Hello there"
  xdotool key Return
  typed "Bye"
  xdotool key ctrl+Return
  wait_view '.Toast.Text == "Saved “Greeting”"' || return 1
  grep -q '"body": "Hello there\\nBye"' "$QEV_HOME/.config/qev/snippets.json" ||
    { fail "snippets.json: $(cat "$QEV_HOME/.config/qev/snippets.json")"; return 1; }
  # Saved, the form is gone: Escape leaves the mode.
  xdotool key Escape
  wait_view '.Mode == null' || return 1
  typed ";hey"
  wait_view '.Query == ";hey" and .Searching == false and .Rows[0].Title == "Greeting"'
}

test_settings_record_a_hotkey_and_add_a_snippet() { with_helpers settings_and_snippet; }

# Restart from the panel asks the desktop's session manager, which asks every application to
# save and quit; nothing ends the session behind its back.
test_restart_asks_the_session_manager_first() {
  [ -x "$SESSION_FIXTURE" ] || { fail "$SESSION_FIXTURE is not built"; return 1; }
  local bin=$E2E_TMP/sessionbin calls=$E2E_TMP/session-calls tool
  mkdir -p "$bin"
  for tool in systemctl loginctl; do
    printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$tool" "$calls" >"$bin/$tool"
    chmod +x "$bin/$tool"
  done
  start_on_private_bus "$SESSION_FIXTURE" "$calls" PATH="$bin:$PATH"
  wait_health || return 1
  wait_visible || return 1
  grep -qx ready "$calls" || { fail "the session manager did not start"; return 1; }
  input "restart"
  wait_view "$(first_selected "restart" "Restart")" || return 1
  key 0
  poll 10 grep -qx Reboot "$calls" || { fail "the session manager was not asked: $(cat "$calls")"; return 1; }
  sleep 1
  ! grep -q 'ctl' "$calls" || { fail "the session was ended directly: $(cat "$calls")"; return 1; }
}

# In a Wayland session no grab gets the keys: the desktop portal binds the hot-key, and each
# press it reports shows or hides the panel.
test_wayland_hotkey_through_the_desktop_portal() {
  [ -x "$PORTAL_FIXTURE" ] || { fail "$PORTAL_FIXTURE is not built"; return 1; }
  local calls=$E2E_TMP/portal-calls
  start_on_private_bus "$PORTAL_FIXTURE" "$calls" WAYLAND_DISPLAY=wayland-qev-none
  wait_health || return 1
  wait_visible || return 1
  poll 10 grep -q 'hotkey: bound through the desktop portal as Ctrl+Shift+Space' "$QEV_ERR" ||
    { fail "not bound: $(grep hotkey "$QEV_ERR")"; return 1; }
  grep -qx 'BindShortcuts toggle CTRL+SHIFT+space' "$calls" || { fail "calls: $(cat "$calls")"; return 1; }
  local portal
  portal=$(pgrep -f "^$PORTAL_FIXTURE $calls")
  [ -n "$portal" ] || { fail "no portal process"; return 1; }
  kill -USR1 "$portal"
  wait_hidden || return 1
  kill -USR1 "$portal"
  wait_visible || return 1
  # The program ends its portal session when it goes (the portal stays to hear it).
  pkill -TERM -f "^$QEV_BIN\$"
  poll 5 grep -qx Close "$calls" || { fail "the session was not closed: $(cat "$calls")"; return 1; }
}
