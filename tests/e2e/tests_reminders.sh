# Reminders: the add row read from typed text, and the mode on a desktop whose reminders store
# never grants access.

E2E_TESTS+=(test_reminder_add_row_due_tomorrow test_reminders_mode_asks_for_access)

test_reminder_add_row_due_tomorrow() {
  start_qev QEV_E2E=1
  wait_health || return 1
  wait_visible || return 1
  local due
  # The program runs without TZ (start_qev clears the environment), in the system's zone.
  due="Due $(env -u TZ LC_ALL=C date -d tomorrow '+%b %-d, %Y'), 5:00 PM"
  input "remind me to call mom tomorrow at 5pm"
  wait_view ".Query == \"remind me to call mom tomorrow at 5pm\" and .Searching == false and
    ([.Rows[]? | select(.ID == \"qev.reminders.add.call mom\" and
      .Title == \"Add Reminder: call mom\" and .Subtitle == \"$due\" and
      .PrimaryActionTitle == \"Add Reminder\")] | length) == 1" || return 1
  # The store refuses the reminder: the panel and the row stay as they were.
  view_is '.SelectedID == "qev.reminders.add.call mom"' ||
    { fail "the add row is not selected: $(view | jq -c '[.SelectedID, [.Rows[]?.ID]]')"; return 1; }
  key 0
  sleep 0.5
  panel_visible || { fail "the panel hid after a refused add"; return 1; }
  view_is '.SelectedID == "qev.reminders.add.call mom"' || { fail "the rows changed"; return 1; }
}

test_reminders_mode_asks_for_access() {
  start_qev QEV_E2E=1
  wait_health || return 1
  wait_visible || return 1
  input "rem"
  wait_view '.Query == "rem" and .Searching == false and
    ([.Rows[]?.ID] | index("qev.reminders.entry") != null and
      index("qev.reminders.requestAccess") != null)' || return 1
  view_is '.SelectedID == "qev.reminders.entry"' ||
    { fail "the entry row is not selected: $(view | jq -c '[.SelectedID, [.Rows[]?.ID]]')"; return 1; }
  key 0
  wait_view '.Mode.ID == "qev.reminders" and .Searching == false and
    [.Rows[]?.ID] == ["qev.reminders.requestAccess"]' || return 1
  # Asking for access is refused here; the mode stays as it was.
  key 0
  sleep 0.5
  view_is '.Mode.ID == "qev.reminders" and [.Rows[]?.ID] == ["qev.reminders.requestAccess"]' ||
    { fail "after asking for access: $(view | head -c 400)"; return 1; }
}
