# The desktop's calendars, task lists and address books, read from a private Evolution Data
# Server on a private session bus.

E2E_TESTS+=(
  test_eds_agenda_tasks_and_people
  test_eds_absent_shows_access_rows
)

EDS_FIXTURE=${EDS_FIXTURE:-$E2E_REPO/build/release/tests/e2e/qev_eds_fixture}

# The environment of everything in the private session: the program's (qev_env), in UTC, without
# a settings daemon (fills EDS_ENV).
eds_env() {
  qev_env
  EDS_ENV=("${QEV_ENV[@]}" TZ=UTC GSETTINGS_BACKEND=memory)
}

# start_qev_eds: like start_qev, inside a session bus of its own whose data server the fixture
# fills first. The bus address is left in $QEV_HOME/bus for eds_fixture.
start_qev_eds() {
  next_start
  eds_env
  setsid env -i "${EDS_ENV[@]}" dbus-run-session -- sh -c \
    'echo "$DBUS_SESSION_BUS_ADDRESS" >"$HOME/bus" && "$0" fill && exec env DISPLAY="$1" QEV_E2E=1 "$2"' \
    "$EDS_FIXTURE" "$DISPLAY" "$QEV_BIN" >"$START_LOG.out" 2>"$START_LOG.err" &
  QEV_PID=$!
  started
}

# eds_fixture ARGS...: the fixture, in the session of the program start_qev_eds started.
eds_fixture() {
  eds_env
  env -i "${EDS_ENV[@]}" DBUS_SESSION_BUS_ADDRESS="$(cat "$QEV_HOME/bus")" "$EDS_FIXTURE" "$@"
}

# The open tasks as the library reads them: "summary<TAB>due" lines.
eds_tasks() { eds_fixture tasks; }

eds_has_task() { eds_tasks | grep -qxF "$1"; }
eds_lacks_task() { eds_tasks >/dev/null && ! eds_tasks | grep -q "^$1"; }

# select_row ID: moves the selection down to the row with that ID.
select_row() {
  local i
  for i in $(seq 12); do
    view_is ".SelectedID == $(jq -n --arg s "$1" '$s')" && return 0
    key 4
    sleep 0.05
  done
  fail "no row $1 to select; last: $(view | head -c 400)"
}

# enter_mode QUERY ENTRY-ID: types the query, runs the provider's entry row, waits for its mode.
enter_mode() {
  input "$1"
  wait_view "[.Rows[]?.ID] | index(\"$2\") != null" || return 1
  select_row "$2" || return 1
  key 0
  wait_view '.Mode != null and .Searching == false'
}

# retyped_shows QUERY TITLE: types the query anew; true once a row with that title answers it.
retyped_shows() {
  input ""
  input "$1"
  poll 2 view_is ".Query == \"$1\" and .Searching == false" &&
    view_is "[.Rows[]?.Title] | index(\"$2\") != null"
}

leave_mode() {
  key 1
  wait_view '.Mode == null'
}

test_eds_agenda_tasks_and_people() {
  [ -x "$EDS_FIXTURE" ] || { fail "$EDS_FIXTURE is not built (no evolution-data-server?)"; return 1; }
  start_qev_eds
  wait_health || return 1

  # The agenda: the all-day event, the meeting, then the next time of the weekly zoned event
  # (18:00 in Tokyo is 09:00 UTC); the weekly event's first time has passed.
  enter_mode cal qev.calendar.entry || return 1
  wait_view '[.Rows[]?.Title][0:3] == ["Company holiday", "Design review", "Team sync"]' || return 1
  view_is '.Rows[0].Subtitle | startswith("All-day")' || fail "all-day: $(view | jq -c '.Rows[0]')" || return 1
  view_is '.Rows[1].Subtitle | contains("https://meet.example.com/abc-defg")' ||
    fail "meeting: $(view | jq -c '.Rows[1].Subtitle')" || return 1
  view_is '.Rows[2].Subtitle | test("^9:00 AM.*9:30 AM")' ||
    fail "zoned: $(view | jq -c '.Rows[2].Subtitle')" || return 1
  view_is '[.Rows[]?.Title | select(. == "Team sync")] | length == 1' ||
    fail "weekly event shown more than once in a week" || return 1
  # The page draws them with their times and day headings: kept for a person to look at.
  sleep 0.5
  panel_shot "$E2E_OUT/agenda.png"
  # A calendar made while the program runs is followed.
  eds_fixture newcal "Work planning" 2>>"$E2E_LOG.fixture.err" ||
    { fail "could not add a calendar"; return 1; }
  poll 10 retyped_shows "planning" "Work planning" || { fail "the new calendar never showed"; return 1; }
  view_is '.Rows[] | select(.Title == "Work planning") | .Subtitle | contains("Work")' ||
    fail "calendar title: $(view | jq -c '.Rows[0].Subtitle')" || return 1
  leave_mode || return 1

  # The next meeting.
  input "join"
  wait_view '.Rows[]? | select(.Title == "Join Next Meeting") | .Subtitle | (contains("Design review") and contains("meet.example.com"))' ||
    return 1

  # A reminder added through the panel reaches the task list, due tomorrow at 09:00 UTC.
  input "remind me to test eds tomorrow at 9am"
  wait_view '.Rows[]? | select(.ID | startswith("qev.reminders.add."))' || return 1
  select_row "$(view | jq -r '[.Rows[] | select(.ID | startswith("qev.reminders.add."))][0].ID')" || return 1
  key 0
  local due
  due=$(TZ=UTC date -d 'tomorrow 09:00' +%s)
  poll 10 eds_has_task "test eds	$due" || { fail "task not stored: $(eds_tasks)"; return 1; }

  # The list shows the open tasks; completing one removes it from the store and the list.
  hotkey
  wait_visible || return 1
  enter_mode reminders qev.reminders.entry || return 1
  wait_view '[.Rows[]?.Title] | (index("test eds") != null and index("Water the plants") != null and index("Book flights") != null)' ||
    return 1
  select_row "$(view | jq -r '[.Rows[] | select(.Title == "test eds")][0].ID')" || return 1
  key 0
  poll 10 eds_lacks_task "test eds" || { fail "task still open: $(eds_tasks)"; return 1; }
  wait_view '.Searching == false and ([.Rows[]?.Title] | index("test eds") == null and index("Book flights") != null)' ||
    return 1
  # A task added by another program reaches the list through the live view.
  eds_fixture task "Added elsewhere" ||
    { fail "could not add a task"; return 1; }
  # The view's news comes a moment after the other program's call returns: each query asks again.
  poll 5 retyped_shows "elsewhere" "Added elsewhere" || { fail "the added task never showed"; return 1; }
  leave_mode || return 1

  # People by name, with their e-mail action.
  input "ann"
  wait_view '.Rows[]? | select(.Title == "Ann Example") | (.Subtitle | contains("ann@example.com")) and ([.Actions[]?.Title] | index("Email") != null)'
}

test_eds_absent_shows_access_rows() {
  # A session bus without the data server's services: nothing can be activated.
  new_home
  mkdir -p "$QEV_HOME/bus-config"
  cat >"$QEV_HOME/bus-config/session.conf" <<EOF
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=$QEV_HOME/run</listen>
  <auth>EXTERNAL</auth>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
EOF
  next_start
  eds_env
  setsid env -i "${EDS_ENV[@]}" dbus-run-session --config-file="$QEV_HOME/bus-config/session.conf" -- \
    env DISPLAY="$DISPLAY" QEV_E2E=1 "$QEV_BIN" >"$START_LOG.out" 2>"$START_LOG.err" &
  QEV_PID=$!
  started
  wait_health || return 1

  local q id
  for q in "calendar:qev.calendar.requestAccess" "contacts:qev.contacts.requestAccess" "reminders:qev.reminders.requestAccess"; do
    input "${q%%:*}"
    wait_view "[.Rows[]?.ID] | index(\"${q#*:}\") != null" 5 || return 1
  done
  # Typing stays quick: each query answers well inside the wait of one search.
  local start end
  start=$(now_us)
  for q in c ca cal cale calen; do
    input "$q"
    wait_view ".Query == \"$q\" and .Searching == false" 5 || return 1
  done
  end=$(now_us)
  [ $(((end - start) / 1000)) -lt 3000 ] || fail "five queries took $(((end - start) / 1000)) ms"
}
