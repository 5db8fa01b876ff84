# Calendar and contacts on the desktop, whose sources are not granted access: the rows that ask
# for it, and the accounts settings they open.

E2E_TESTS+=(test_calendar_asks_for_access test_contacts_mode_offers_only_access)

# The accounts page opens in the desktop's settings application, here a stand-in on the path.
test_calendar_asks_for_access() {
  local record=$E2E_TMP/opened-calendar bin=$E2E_TMP/settingsbin
  new_home
  recording_program "$bin/gnome-control-center" "$record"
  start_qev QEV_E2E=1 "$E2E_NO_BUS" PATH="$bin:$PATH"
  wait_health || return 1
  wait_visible || return 1
  poll 15 typed_probe || { fail "the page never loaded"; return 1; }
  input "cal"
  # The access row is preferred, so it is selected below the entry row.
  wait_view '.Query == "cal" and .Searching == false and ([.Rows[]?.ID] | index("qev.calendar.entry")) + 1 == ([.Rows[]?.ID] | index("qev.calendar.requestAccess")) and .SelectedID == "qev.calendar.requestAccess"' ||
    return 1
  local shot=$E2E_OUT/calendar-access.png
  poll 10 painted "$shot" || { fail "the rows are not drawn in $shot"; return 1; }
  sleep 0.5 # the card's growth settles
  screenshot "$shot"
  echo "    screenshot: $shot"
  key 0
  opened_with "$record" 'online-accounts' || return 1
  panel_visible || { fail "asking for access hid the panel"; return 1; }
  # Without access no meeting is offered.
  input "join"
  wait_view '.Query == "join" and .Searching == false and ([.Rows[]? | select(.ID | startswith("qev.calendar"))] | length) == 0'
}

test_contacts_mode_offers_only_access() {
  start_qev QEV_E2E=1
  wait_health || return 1
  wait_visible || return 1
  input "contacts"
  wait_view '.Query == "contacts" and .Searching == false and .Rows[0].ID == "qev.contacts.entry" and .Rows[1].ID == "qev.contacts.requestAccess"' ||
    return 1
  key 3 # up to the entry row
  wait_view '.SelectedID == "qev.contacts.entry"' || return 1
  key 0
  wait_view '.Mode.ID == "qev.contacts" and .Searching == false and [.Rows[]?.ID] == ["qev.contacts.requestAccess"]' || return 1
  input "ann"
  wait_view '.Mode.ID == "qev.contacts" and .Query == "ann" and .Searching == false and [.Rows[]?.ID] == ["qev.contacts.requestAccess"]'
}
