# Files, network and the settings entry.

E2E_TESTS+=(
  test_files_folder_shortcut_first
  test_files_open_found_file_and_folder
  test_files_one_row_per_folder
  test_files_crafted_names_open_as_themselves
  test_wifi_rows_and_toggle_without_radio
  test_settings_entry_enters_its_mode
)

# Without a working file-search tool, a folder word still offers the home folder's folder.
test_files_folder_shortcut_first() {
  new_home
  mkdir -p "$QEV_HOME/Documents" "$QEV_HOME/Downloads"
  start_qev QEV_E2E=1
  wait_health || return 1
  input "doc"
  wait_view "$(first_selected "doc" "Documents")" || return 1
  view_is ".Rows[0] | .ID == $(jq_str "qev.files.$QEV_HOME/Documents") and .Subtitle == \"~\" and .Icon.Kind == 2 and .PrimaryActionTitle == \"Open\"" ||
    { fail "unexpected folder row: $(view | jq -c '.Rows[0]')"; return 1; }
  # "des" begins "descargas", the Spanish word for Downloads.
  input "des"
  wait_view '.Query == "des" and .Searching == false and [.Rows[]? | select(.ID | startswith("qev.files."))][0].Title == "Downloads"'
}

# The real fdfind prints folders with a trailing slash; the folder shortcut and the found folder
# are one row.
test_files_one_row_per_folder() {
  command -v fdfind >/dev/null || { fail "fdfind is not installed (scripts/deps.sh)"; return 1; }
  new_home
  mkdir -p "$QEV_HOME/Desktop/desk-notes" "$QEV_HOME/Documents" "$QEV_HOME/Downloads"
  start_qev QEV_E2E=1
  wait_health || return 1
  input "desk"
  wait_view '.Query == "desk" and .Searching == false and ([.Rows[]? | select(.Title == "desk-notes")] | length) == 1' ||
    return 1
  view_is '([.Rows[]? | select(.Title == "Desktop")] | length) == 1' ||
    { fail "Desktop rows: $(view | jq -c '[.Rows[]? | select(.Title == "Desktop") | .ID]')"; return 1; }
}

# Enter on a found file and on a folder shortcut starts the home's default handler with it.
test_files_open_found_file_and_folder() {
  command -v fdfind >/dev/null || { fail "fdfind is not installed (scripts/deps.sh)"; return 1; }
  new_home
  record_opens
  mkdir -p "$QEV_HOME/Documents" "$QEV_HOME/Projects"
  echo "some notes" >"$QEV_HOME/Projects/notes.txt"
  start_qev QEV_E2E=1
  wait_health || return 1
  wait_visible || return 1
  input "notes"
  wait_view "$(first_selected "notes" "notes.txt")" || return 1
  key 0
  poll 10 opened_only "$QEV_HOME/Projects/notes.txt" ||
    { fail "notes.txt was not opened: $(tr '\0' '|' <"$QEV_OPENED" 2>/dev/null); $(tail -n 3 "$QEV_ERR")"; return 1; }
  wait_hidden || return 1

  rm -f "$QEV_OPENED"
  hotkey
  wait_visible || return 1
  input "documents"
  wait_view "$(first_selected "documents" "Documents")" || return 1
  key 0
  poll 10 opened_only "$QEV_HOME/Documents" ||
    { fail "Documents was not opened: $(tr '\0' '|' <"$QEV_OPENED" 2>/dev/null); $(tail -n 3 "$QEV_ERR")"; return 1; }
  wait_hidden
}

# A name with a newline is one row, never a link of its own; a name that is not UTF-8 shows
# replacement characters and opens the file it names.
test_files_crafted_names_open_as_themselves() {
  command -v fdfind >/dev/null || { fail "fdfind is not installed (scripts/deps.sh)"; return 1; }
  new_home
  record_opens
  local crafted=$QEV_HOME/$'nl_mail\nmailto:attacker@example.com?subject=hi'
  local latin=$QEV_HOME/$'caf\xe9-menu.txt'
  echo "not a link" >"$crafted"
  echo "menu" >"$latin"
  start_qev QEV_E2E=1
  wait_health || return 1
  wait_visible || return 1
  input "mail"
  wait_view "$(first_selected "mail" $'nl_mail\nmailto:attacker@example.com?subject=hi')" || return 1
  view_is '[.Rows[] | select(.Title | startswith("mailto:"))] == []' ||
    { fail "a row of its own for the name's second line: $(view | jq -c '[.Rows[] | {ID, Title}]')"; return 1; }
  key 0
  poll 10 opened_only "$crafted" ||
    { fail "the crafted file was not opened as itself: $(tr '\0' '|' <"$QEV_OPENED" 2>/dev/null)"; return 1; }
  wait_hidden || return 1

  rm -f "$QEV_OPENED"
  hotkey
  wait_visible || return 1
  input "menu"
  # jq reads \ufffd as the replacement character.
  wait_view '.Query == "menu" and .Searching == false and .Rows[0].Title == "caf\ufffd-menu.txt" and .Rows[0].Subtitle == "~" and .SelectedID == .Rows[0].ID' ||
    return 1
  key 0
  poll 10 opened_only "$latin" ||
    { fail "the Latin-1 name was not opened: $(tr '\0' '|' <"$QEV_OPENED" 2>/dev/null | od -c | head -3)"; return 1; }
  wait_hidden
}

test_wifi_rows_and_toggle_without_radio() {
  start_qev QEV_E2E=1
  wait_health || return 1
  wait_visible || return 1
  input "wifi"
  wait_view '.Query == "wifi" and .Searching == false and ([.Rows[]?.ID | select(startswith("qev.network.row."))] == ["qev.network.row.qev.network.toggleWiFi", "qev.network.row.qev.network.openWiFiSettings"])' ||
    return 1
  view_is '.Rows[0] | .Subtitle == "Currently off — Enter to turn on" and .Icon == {"Kind": 5, "Ref": "wifi.slash", "Tint": "gray"}' ||
    { fail "unexpected toggle row: $(view | jq -c '.Rows[0]')"; return 1; }
  input "toggle wi"
  wait_view "$(first_selected "toggle wi" "Toggle Wi-Fi")" || return 1
  key 0
  wait_hidden
}

test_settings_entry_enters_its_mode() {
  start_qev QEV_E2E=1
  wait_health || return 1
  wait_visible || return 1
  input "settings"
  wait_view "$(first_selected "settings" "Settings") and .Rows[0].ID == \"qev.settings.entry\" and .Rows[0].EntersMode.ID == \"qev.settings\"" ||
    return 1
  key 0
  wait_view '.Mode.ID == "qev.settings" and .Searching == false and [.Rows[]?.ID] as $ids | $ids[0:4] == ["qev.settings.hotkey", "qev.settings.startAtLogin", "qev.settings.statistics", "qev.snippets.new"] and ($ids | index("qev.quicklinks.new")) != null' ||
    return 1
  # Enter switches starting at login on: the autostart entry is written, the row says so, and
  # the panel stays in the mode.
  key 4
  wait_view '.SelectedID == "qev.settings.startAtLogin"' || return 1
  key 0
  wait_view '.Mode.ID == "qev.settings" and .Rows[1].PrimaryActionTitle == "Turn Off"' || return 1
  local entry=$QEV_HOME/.config/autostart/qev.desktop
  [ -f "$entry" ] && ! grep -q '^Hidden=true' "$entry" || { fail "no autostart entry"; return 1; }
  # Off again: the entry stays, hidden, as the autostart rules say a removed one is.
  key 0
  wait_view '.Rows[1].PrimaryActionTitle == "Turn On"' || return 1
  grep -q '^Hidden=true' "$entry" || { fail "the autostart entry is still on: $(cat "$entry")"; return 1; }
  # The text filters the preferences.
  input "stat"
  wait_view '.Mode.ID == "qev.settings" and .Query == "stat" and .Searching == false and [.Rows[]?.ID] == ["qev.settings.statistics"]' ||
    return 1
  # A key combination typed in the field becomes the hot-key at once.
  input "ctrl+alt+k"
  wait_view '.Query == "ctrl+alt+k" and .SelectedID == "qev.settings.setHotkey"' || return 1
  key 0
  wait_view '.Toast.Text == "The hot-key is now Ctrl+Alt+K"' || return 1
  xdotool key ctrl+alt+k
  wait_hidden || return 1
  xdotool key ctrl+shift+space  # no longer the hot-key
  sleep 0.5
  panel_hidden || { fail "the old hot-key still shows the panel"; return 1; }
  xdotool key ctrl+alt+k
  wait_visible || return 1
  panel_visible || fail "the panel hid"
}
