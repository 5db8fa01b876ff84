# The program on a real desktop: the system clipboard, paste into the window in front, one
# instance with its command line, and the catalog following installed applications.

E2E_TESTS+=(
  test_copy_reaches_the_system_clipboard
  test_system_clipboard_reaches_the_history
  test_quick_copies_all_reach_the_history
  test_paste_lands_in_the_front_window
  test_one_instance_and_its_command_line
  test_unsafe_instance_socket_is_refused
  test_catalog_follows_installed_applications
)

DESKTOP_PIDS=()

# bg_run CMD...: a helper program in a process group of its own, stopped by desktop_cleanup.
bg_run() {
  setsid "$@" &
  DESKTOP_PIDS+=("$!")
}

desktop_cleanup() {
  local pid
  for pid in "${DESKTOP_PIDS[@]}"; do
    kill -TERM -- "-$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  DESKTOP_PIDS=()
}

# qev_cli ARGS...: the program run as a user runs it, with the home of the last start_qev.
qev_cli() {
  qev_env
  env -i "${QEV_ENV[@]}" DISPLAY="$DISPLAY" timeout 20 "$QEV_BIN" "$@"
}

clipboard_is() { [ "$(timeout 5 xclip -o -selection clipboard 2>/dev/null)" = "$1" ]; }

# A window manager, for the tests that need the window in front.
start_wm() {
  bg_run openbox --sm-disable >"$E2E_LOG.openbox" 2>&1
  poll 10 wm_running || fail "openbox did not start"
}

test_copy_reaches_the_system_clipboard() {
  start_qev QEV_E2E=1
  wait_health || return 1
  input "2+3"
  wait_view "$calc_selected" || return 1
  key 0
  wait_view '.Toast.Text == "Copied"' || return 1
  key 1
  wait_hidden || return 1
  # Another program reads it while the panel is hidden.
  poll 5 clipboard_is 5 || fail "xclip reads: $(timeout 5 xclip -o -selection clipboard 2>&1)"
}

# In the clipboard-history mode, searches again until the view satisfies the filter.
history_shows() {
  input ""
  poll 0.5 view_is "$1"
}

test_system_clipboard_reaches_the_history() {
  start_qev QEV_E2E=1
  wait_health || return 1
  input "clip"
  wait_view "$(first_selected "clip" "Clipboard History")" || return 1
  key 0
  wait_view '.Mode.ID == "qev.clipboard"' || return 1

  printf 'copied by xclip' >"$E2E_TMP/copied.txt"
  bg_run xclip -quiet -selection clipboard -i "$E2E_TMP/copied.txt" >/dev/null 2>&1
  poll 3 history_shows '[.Rows[]? | select(.Title == "copied by xclip" and .Subtitle == "Text")] | length == 1' ||
    { fail "the copied text is not in the history: $(view | jq -c '[.Rows[]?.Title]')"; desktop_cleanup; return 1; }

  convert -size 8x8 xc:red "png:$E2E_TMP/red.png"
  bg_run xclip -quiet -selection clipboard -t image/png -i "$E2E_TMP/red.png" >/dev/null 2>&1
  poll 3 history_shows '.Rows[0].Title == "Image" and .Rows[0].Subtitle == "Image"' ||
    fail "the copied image is not in the history: $(view | jq -c '[.Rows[]? | [.Title, .Subtitle]]')"
  desktop_cleanup
}

# The number of entries the history's entry row reports (0 when it says "Empty").
history_count() {
  input clip
  poll 2 view_is '.Query == "clip" and .Searching == false' || return 1
  view | jq -r '[.Rows[]? | select(.ID == "qev.clipboard.entry") | .Subtitle][0] // "" |
    if . == "Empty" then 0 else (capture("^(?<n>[0-9]+) items$").n // "") end'
}
history_count_is() { [ "$(history_count)" = "$1" ]; }

# copy TEXT: another program takes the clipboard with TEXT and serves it until the next copy.
copy() {
  local file=$E2E_TMP/copy.$(now_us)
  printf '%s' "$1" >"$file"
  bg_run xclip -quiet -selection clipboard -i "$file" >/dev/null 2>&1
}

# Each owner serves its text only until the next one takes over: copies in quick succession
# are each recorded all the same.
test_quick_copies_all_reach_the_history() {
  start_qev QEV_E2E=1
  wait_health || return 1
  poll 5 history_count_is 0 || { fail "the history is not empty: $(history_count)"; return 1; }
  copy "copy A"
  sleep 0.5
  copy "copy B"
  poll 5 history_count_is 2 ||
    { fail "copy A and B half a second apart: $(history_count) entries"; desktop_cleanup; return 1; }

  local i start=$(now_us)
  for i in $(seq 1 100); do
    copy "burst copy $i"
    sleep 0.1
  done
  local took_ms=$((($(now_us) - start) / 1000)) n=0
  poll 5 history_count_is 102
  n=$(history_count)
  echo "    $((n - 2)) of 100 copies 100 ms apart recorded (${took_ms} ms)" >&2
  desktop_cleanup
  [ "$n" = 102 ] || fail "$((n - 2)) of 100 copies 100 ms apart recorded"
}

active_is() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }

test_paste_lands_in_the_front_window() {
  new_home
  mkdir -p "$QEV_CONFIG"
  cat >"$QEV_CONFIG/snippets.json" <<'JSON'
[{"id": "P1", "name": "Paste Probe", "trigger": ";probe", "body": "pasted by qev 42"}]
JSON
  start_wm || { desktop_cleanup; return 1; }
  start_qev QEV_E2E=1
  wait_health || { desktop_cleanup; return 1; }
  wait_visible || { desktop_cleanup; return 1; }
  key 1
  wait_hidden || { desktop_cleanup; return 1; }

  local out=$E2E_TMP/zenity.out target
  bg_run env NO_AT_BRIDGE=1 zenity --entry --title "Paste Target" --text "Type here" >"$out" 2>/dev/null
  poll 10 xdotool search --onlyvisible --name '^Paste Target$' || { fail "zenity did not show"; desktop_cleanup; return 1; }
  target=$(xdotool search --onlyvisible --name '^Paste Target$' | head -n1)
  poll 5 active_is "$target" || { fail "zenity is not in front"; desktop_cleanup; return 1; }

  hotkey
  wait_visible || { desktop_cleanup; return 1; }
  input ";probe"
  wait_view "$(first_selected ";probe" "Paste Probe")" || { desktop_cleanup; return 1; }
  key 0
  wait_hidden || { desktop_cleanup; return 1; }
  poll 5 active_is "$target" || { fail "the front window did not come back"; desktop_cleanup; return 1; }
  # The paste arrives a moment after the window is back in front; Enter then closes zenity,
  # which prints its field.
  sleep 1
  xdotool key Return
  poll 5 test -s "$out" || { fail "zenity printed nothing"; desktop_cleanup; return 1; }
  [ "$(cat "$out")" = "pasted by qev 42" ] || fail "zenity got: $(cat "$out")"
  desktop_cleanup
}

qev_windows() { xdotool search --name '^Qev$' 2>/dev/null | wc -l; }

test_one_instance_and_its_command_line() {
  start_qev QEV_E2E=1
  wait_health || return 1
  wait_visible || return 1
  local sock=$QEV_HOME/run/qev.sock
  [ -S "$sock" ] && [ "$(stat -c %a "$sock")" = 600 ] || { fail "no socket of mode 600 at $sock"; return 1; }

  # Clients that connect and say nothing hold up nobody.
  local i
  for i in 1 2 3 4 5; do
    bg_run perl -MIO::Socket::UNIX -e '$s = IO::Socket::UNIX->new(Type => SOCK_STREAM(), Peer => $ARGV[0]) or die; sleep 30' "$sock"
  done
  qev_cli --toggle || { fail "qev --toggle failed"; desktop_cleanup; return 1; }
  wait_hidden || { desktop_cleanup; return 1; }
  desktop_cleanup
  qev_cli --toggle || { fail "qev --toggle failed"; return 1; }
  wait_visible || return 1
  qev_cli --hide || { fail "qev --hide failed"; return 1; }
  wait_hidden || return 1

  # A plain start while one runs shows that one and starts nothing.
  local windows
  windows=$(qev_windows)
  qev_cli >"$E2E_TMP/second.out" 2>&1 || { fail "the second qev failed: $(cat "$E2E_TMP/second.out")"; return 1; }
  wait_visible || return 1
  # qev_cli came back, so the second qev did not go on running.
  [ "$(qev_windows)" = "$windows" ] || { fail "a second window appeared"; return 1; }

  local got
  got=$(qev_cli --version) && [ "$got" = "qev 0.1.1" ] || { fail "--version printed: $got"; return 1; }
  qev_cli --help | grep -q -- '--toggle' || { fail "--help does not name --toggle"; return 1; }
  qev_cli --bogus 2>"$E2E_TMP/bogus.err"
  [ $? = 2 ] && grep -q 'unknown argument "--bogus"' "$E2E_TMP/bogus.err" ||
    { fail "--bogus: $(cat "$E2E_TMP/bogus.err")"; return 1; }

  # A closed terminal (SIGHUP) ends it as SIGTERM does, socket and all.
  kill -HUP "$QEV_PID"
  poll 10 eval '! alive "$QEV_PID"' || { fail "SIGHUP did not end the program"; return 1; }
  stop_all_qev
  [ ! -e "$sock" ] || { fail "the socket outlived the program"; return 1; }
  [ ! -e "$QEV_CONFIG/acrylic-debug.log" ] || { fail "debug output was written into the configuration folder"; return 1; }
  qev_cli --toggle 2>"$E2E_TMP/none.err"
  [ $? = 1 ] && grep -q 'Qev is not running' "$E2E_TMP/none.err" || fail "--toggle with none running: $(cat "$E2E_TMP/none.err")"
}

# expect_refused WHAT: plain qev and qev --toggle both exit 1 naming the problem.
expect_refused() {
  local args
  for args in "" "--toggle"; do
    # shellcheck disable=SC2086
    qev_cli $args >/dev/null 2>"$E2E_TMP/refused.err"
    local code=$?
    [ "$code" = 1 ] && grep -q "$1" "$E2E_TMP/refused.err" ||
      { fail "qev $args gave $code: $(cat "$E2E_TMP/refused.err")"; return 1; }
  done
}

test_unsafe_instance_socket_is_refused() {
  new_home
  local sock=$QEV_HOME/run/qev.sock
  echo precious >"$sock"
  expect_refused "is not a socket" || return 1
  [ "$(cat "$sock")" = precious ] || { fail "the file was changed"; return 1; }

  rm -f "$sock"
  perl -MIO::Socket::UNIX -e 'IO::Socket::UNIX->new(Type => SOCK_STREAM(), Local => $ARGV[0]) or die' "$sock"
  chown 65534 "$sock" 2>/dev/null || { echo "    (not root: the other user's socket is left untested)"; return 0; }
  expect_refused "belongs to another user"
}

app_found() {
  input "Qev Live Probe"
  poll 0.5 view_is '[.Rows[]? | select(.Title == "Qev Live Probe")] | length == 1'
}
app_gone() {
  input "Qev Live Probe"
  poll 0.5 view_is '.Query == "Qev Live Probe" and .Searching == false and ([.Rows[]? | select(.Title == "Qev Live Probe")] | length == 0)'
}

test_catalog_follows_installed_applications() {
  start_qev QEV_E2E=1
  wait_health || return 1
  local apps=$QEV_HOME/.local/share/applications
  mkdir -p "$apps"
  printf '[Desktop Entry]\nType=Application\nName=Qev Live Probe\nExec=true\n' >"$apps/.probe.tmp"
  mv "$apps/.probe.tmp" "$apps/qev-live-probe.desktop"
  poll 2 app_found || { fail "the new application was not found within 2 s"; return 1; }
  rm "$apps/qev-live-probe.desktop"
  poll 2 app_gone || fail "the removed application is still found"
}
