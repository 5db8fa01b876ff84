# The Linux counterparts of the providers' tools: file search, the Wi-Fi radio, system actions.

E2E_TESTS+=(
  test_file_search_finds_names_in_home
  test_file_search_killed_by_next_keystroke
  test_wifi_toggle_without_networkmanager_changes_nothing
  test_system_actions_reach_the_desktop
)

# A real fdfind over a temporary home: a name containing the text, in any case, anywhere below.
test_file_search_finds_names_in_home() {
  command -v fdfind >/dev/null || { fail "fdfind is not installed (scripts/deps.sh)"; return 1; }
  new_home
  mkdir -p "$QEV_HOME/Documents/2026" "$QEV_HOME/Music"
  touch "$QEV_HOME/Documents/2026/quarterly-report.pdf" "$QEV_HOME/Music/song.mp3"
  start_qev QEV_E2E=1
  wait_health || return 1
  input "report"
  wait_view '.Query == "report" and .Searching == false and ([.Rows[]? | select(.ID | startswith("qev.files."))] | length) == 1' ||
    return 1
  view_is "[.Rows[] | select(.ID | startswith(\"qev.files.\"))][0] | .Title == \"quarterly-report.pdf\" and .ID == $(jq_str "qev.files.$QEV_HOME/Documents/2026/quarterly-report.pdf")" ||
    { fail "unexpected file rows: $(view | jq -c '[.Rows[] | {ID, Title}]')"; return 1; }
}

no_process() { ! pgrep -f "$1" >/dev/null; }

# A search tool that never finishes is killed, with what it started, once the text changes.
test_file_search_killed_by_next_keystroke() {
  local bin=$E2E_TMP/slowbin
  mkdir -p "$bin"
  printf '#!/bin/sh\necho "$@" >>"%s/calls"\nsleep 47.5 &\nwait\n' "$bin" >"$bin/fdfind"
  chmod +x "$bin/fdfind"
  start_qev QEV_E2E=1 PATH="$bin:$PATH"
  wait_health || return 1
  input "slowalpha"
  poll 10 pgrep -f "$bin/fdfind.*slowalpha" || { fail "the search tool never started"; return 1; }
  input "slowbeta"
  wait_view '.Query == "slowbeta"' || return 1
  poll 10 no_process "$bin/fdfind.*slowalpha" || { fail "the first search was left running"; return 1; }
  # Its child went with it: only the second search's sleep may remain.
  local sleeps
  sleeps=$(pgrep -c -f "sleep 47.5")
  [ "${sleeps:-0}" -le 1 ] || { fail "the first search's child was left running ($sleeps)"; return 1; }
  input "x"
  poll 10 no_process "$bin/fdfind" || { fail "a search tool was left running"; return 1; }
}

# NetworkManager is installed but not running: the toggle hides the panel and asks for no change.
test_wifi_toggle_without_networkmanager_changes_nothing() {
  local bin=$E2E_TMP/nmbin
  mkdir -p "$bin"
  printf '#!/bin/sh\necho "$@" >>"%s/calls"\necho "Error: NetworkManager is not running." >&2\nexit 8\n' "$bin" >"$bin/nmcli"
  chmod +x "$bin/nmcli"
  start_qev QEV_E2E=1 PATH="$bin:$PATH"
  wait_health || return 1
  wait_visible || return 1
  input "toggle wi"
  wait_view "$(first_selected "toggle wi" "Toggle Wi-Fi") and .Rows[0].Subtitle == \"Currently off — Enter to turn on\"" ||
    return 1
  key 0
  wait_hidden || return 1
  sleep 0.5
  if grep -q 'radio wifi' "$bin/calls" 2>/dev/null; then
    fail "the radio was switched: $(cat "$bin/calls")"
    return 1
  fi
  grep -q -- '-f WIFI radio' "$bin/calls" || { fail "the radio was never read"; return 1; }
}

# Toggle Dark Mode reads the colour scheme and writes its opposite; Lock Screen locks the
# session. Stand-ins on the path record what they were asked.
test_system_actions_reach_the_desktop() {
  local bin=$E2E_TMP/systembin
  mkdir -p "$bin"
  printf '#!/bin/sh\necho "gsettings $*" >>"%s/calls"\n[ "$1" = get ] && echo "'"'"'default'"'"'"\nexit 0\n' \
    "$bin" >"$bin/gsettings"
  printf '#!/bin/sh\necho "loginctl $*" >>"%s/calls"\n' "$bin" >"$bin/loginctl"
  chmod +x "$bin/gsettings" "$bin/loginctl"
  start_qev QEV_E2E=1 PATH="$bin:$PATH"
  wait_health || return 1
  wait_visible || return 1
  input "toggle dark"
  wait_view "$(first_selected "toggle dark" "Toggle Dark Mode")" || return 1
  key 0
  wait_hidden || return 1
  poll 10 grep -qx 'gsettings set org.gnome.desktop.interface color-scheme prefer-dark' "$bin/calls" ||
    { fail "the colour scheme was not switched: $(cat "$bin/calls" 2>/dev/null)"; return 1; }
  hotkey
  wait_visible || return 1
  input "lock screen"
  wait_view "$(first_selected "lock screen" "Lock Screen")" || return 1
  key 0
  wait_hidden || return 1
  poll 10 grep -qx 'loginctl lock-session' "$bin/calls" ||
    { fail "the session was not locked: $(cat "$bin/calls" 2>/dev/null)"; return 1; }
}
