# Files, network and the settings entry.

E2E_TESTS+=(
  test_files_folder_shortcut_first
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
  wait_view '.Mode.ID == "qev.settings" and .Searching == false and [.Rows[]?.ID] == ["qev.settings.panel"]' ||
    return 1
  # Enter on the placeholder row does nothing: still shown, still in the mode.
  key 0
  input "x"
  wait_view '.Mode.ID == "qev.settings" and .Query == "x" and .Searching == false and [.Rows[]?.ID] == ["qev.settings.panel"]' ||
    return 1
  panel_visible || fail "the panel hid"
}
