# The end-to-end tests, run one at a time in this order (the automation port is fixed).

E2E_TESTS=(
  test_calculator_row_is_selected
  test_enter_copies_and_toasts
  test_escape_hides_and_resets
  test_unknown_path_is_404
  test_browser_requests_are_forbidden
  test_icon_of_a_desktop_file_is_png
  test_no_server_unless_exactly_1
  test_hotkey_toggles_and_focuses
  test_taken_hotkey_is_logged_and_survived
  test_screenshot_with_results
  test_page_states_screenshots
  test_page_keys_typed
  test_catalog_lists_the_fixtures
  test_application_ranked_and_launched
  test_clipboard_history_of_a_copied_result
  test_quicklink_opens_encoded_address
  test_snippets_written_at_first_start
)

# The row titled "5" is there and selected.
calc_selected='.SelectedID as $s | .Query == "2+3" and ([.Rows[]? | select(.ID == $s and .Title == "5")] | length) == 1'

test_calculator_row_is_selected() {
  start_qev QEV_E2E=1
  wait_health || return 1
  input "2+3"
  wait_view "$calc_selected"
}

test_enter_copies_and_toasts() {
  start_qev QEV_E2E=1
  wait_health || return 1
  input "2+3"
  wait_view "$calc_selected" || return 1
  key 0
  wait_view '.Toast.Text == "Copied"'
}

test_escape_hides_and_resets() {
  start_qev QEV_E2E=1
  wait_health || return 1
  wait_visible || return 1
  input "2+3"
  wait_view "$calc_selected" || return 1
  local gen
  gen=$(view | jq '.Generation')
  key 1
  wait_hidden || return 1
  wait_view ".Generation > $gen and .Query == \"\" and .Rows == null"
}

test_unknown_path_is_404() {
  start_qev QEV_E2E=1
  wait_health || return 1
  local path code
  for path in /nope /health/ /View /input/x; do
    code=$(http GET "$path")
    [ "$code" = 404 ] || { fail "GET $path gave $code"; return 1; }
  done
}

test_browser_requests_are_forbidden() {
  start_qev QEV_E2E=1
  wait_health || return 1
  local code
  local -a forbidden=(
    "Host: evil.example:$QEV_PORT"
    "Host: 127.0.0.1"
    "Origin: http://evil.example"
    "Origin: null"
    "Sec-Fetch-Site: cross-site"
    "Sec-Fetch-Site: same-site"
  )
  local h
  for h in "${forbidden[@]}"; do
    code=$(http GET /health -H "$h")
    [ "$code" = 403 ] || { fail "'$h' gave $code"; return 1; }
    code=$(http POST /input -H "$h" --data-binary "7*7")
    [ "$code" = 403 ] || { fail "POST /input with '$h' gave $code"; return 1; }
  done
  for h in "Host: localhost:$QEV_PORT" "Sec-Fetch-Site: none"; do
    code=$(http GET /health -H "$h")
    [ "$code" = 200 ] || { fail "'$h' gave $code"; return 1; }
  done
  # The refused inputs never reached the launcher.
  input "1+1"
  wait_view '.Query == "1+1" and .Searching == false' || return 1
  ! view_is '[.Rows[]? | select(.Title == "49")] | length > 0' || fail "a refused input was typed"
}

test_icon_of_a_desktop_file_is_png() {
  start_qev QEV_E2E=1
  wait_health || return 1
  local dir=$E2E_TMP/icon-fixture
  mkdir -p "$dir"
  convert -size 48x48 xc:'#ff8800' "$dir/app.png" || { fail "cannot draw the fixture"; return 1; }
  printf '[Desktop Entry]\nType=Application\nName=Fixture App\nExec=true\nIcon=%s\n' \
    "$dir/app.png" >"$dir/fixture-app.desktop"
  local ref out=$dir/answer.png
  ref=$(jq -rn --arg v "$dir/fixture-app.desktop" '$v|@uri')
  local got
  got=$(curl -s --noproxy '*' -m 15 -o "$out" -w '%{http_code} %{content_type}' \
    "$QEV_BASE/icon?kind=file&ref=$ref")
  [ "$got" = "200 image/png" ] || { fail "icon answered '$got'"; return 1; }
  [ "$(head -c 8 "$out" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    { fail "the answer is not a PNG"; return 1; }
  identify "$out" | grep -q 'PNG 64x64' || { fail "unexpected picture: $(identify "$out")"; return 1; }
  code=$(http GET "/icon?kind=file&ref=$(jq -rn --arg v "$dir/missing.desktop" '$v|@uri')")
  [ "$code" = 404 ] || fail "a missing file's icon gave $code"
}

# Started without the automation switch (unset, or any value but "1"): the panel starts hidden,
# and once the hot-key works (start-up is over) nothing listens on the port.
no_server_with() {
  start_qev "$@"
  poll 20 pgrep -P "$QEV_PID" WebKitWebProc || { fail "qev did not start ($*)"; return 1; }
  sleep 1
  panel_hidden || { fail "the panel showed at start ($*)"; return 1; }
  local tries=0
  until panel_visible; do
    tries=$((tries + 1))
    [ "$tries" -gt 30 ] && { fail "the hot-key never showed the panel ($*)"; return 1; }
    hotkey
    poll 1 panel_visible
  done
  port_closed || { fail "something listens on $QEV_PORT ($*)"; return 1; }
  alive "$QEV_PID" || { fail "qev exited ($*)"; return 1; }
  stop_all_qev
}

test_no_server_unless_exactly_1() {
  no_server_with || return 1
  no_server_with QEV_E2E=true || return 1
  no_server_with QEV_E2E=01 || return 1
  no_server_with QEV_E2E=
}

# Keystrokes reach the page once it has loaded, a moment after the server answers.
typed_probe() {
  xdotool type 9
  poll 0.3 view_is '.Query | test("9")'
}

test_hotkey_toggles_and_focuses() {
  start_qev QEV_E2E=1
  wait_health || return 1
  wait_visible || return 1
  poll 15 typed_probe || { fail "typing never reached the page"; return 1; }
  hotkey
  wait_hidden || return 1
  hotkey
  wait_visible || return 1
  # The first keystrokes after the hot-key land in the query field.
  xdotool type --delay 40 '3*4'
  wait_view '.Query == "3*4" and ([.Rows[]? | select(.Title == "12")] | length) == 1'
}

test_taken_hotkey_is_logged_and_survived() {
  start_qev QEV_E2E=1
  wait_health || return 1
  local first=$QEV_PID
  start_qev
  local second=$QEV_PID err=$QEV_ERR
  poll 20 grep -q 'hotkey:' "$err" || { fail "no hotkey: line from the second instance"; return 1; }
  grep -Eq '^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} hotkey: ' "$err" ||
    { fail "bad log line: $(grep hotkey: "$err")"; return 1; }
  sleep 0.5
  alive "$second" || { fail "the second instance exited"; return 1; }
  alive "$first" && health_ok || fail "the first instance stopped serving"
}

# The mean brightness (0 to 1) of the panel's first row in a screenshot.
row_brightness() {
  local geo x y
  geo=$(xdotool search --onlyvisible --name '^Qev$' getwindowgeometry --shell | tr '\n' ' ')
  x=$(sed -E 's/.*X=([0-9]+).*/\1/' <<<"$geo")
  y=$(sed -E 's/.*Y=([0-9]+).*/\1/' <<<"$geo")
  convert "$1" -crop "600x50+$((x + 40))+$((y + 75))" -colorspace Gray -format '%[fx:mean]' info:
}

# The screenshot shows the results drawn: below the query bar the window is no longer empty.
painted() {
  screenshot "$1" && awk -v b="$(row_brightness "$1")" 'BEGIN { exit !(b > 0.1) }'
}

test_screenshot_with_results() {
  start_qev QEV_E2E=1
  wait_health || return 1
  wait_visible || return 1
  poll 15 typed_probe || { fail "the page never loaded"; return 1; }
  input "2+3"
  wait_view "$calc_selected" || return 1
  local shot=$E2E_OUT/panel-results.png
  poll 10 painted "$shot" || { fail "the results are not drawn in $shot"; return 1; }
  # Once more after the card's 280 ms growth has settled.
  sleep 0.5
  screenshot "$shot"
  echo "    screenshot: $shot"
}

# ---- Fixtures ----

E2E_FIXTURES=$E2E_REPO/tests/e2e/fixtures

# app_fixtures: an XDG data folder of the fixture applications, with their icons drawn and one
# application made here that marks its start. Sets APPS_DATA (the folder), APPS_DIR (its
# applications folder) and APPS_MARKER (the file the marker application creates).
# Listed: "Qev Alpha" (a themed icon), "Qev Alpha Beta" (an absolute PNG path), "Qev Marker";
# left out: a NoDisplay entry and one whose program is missing.
APPS_LISTED=3
app_fixtures() {
  APPS_DATA=$(mktemp -d "$E2E_TMP/xdg.XXXXXX")
  APPS_DIR=$APPS_DATA/applications
  APPS_MARKER=$APPS_DATA/launched.marker
  cp -R "$E2E_FIXTURES/xdg/." "$APPS_DATA/"
  # GdkPixbuf tells image formats apart through the MIME database of the data folders.
  ln -s /usr/share/mime "$APPS_DATA/mime"
  mkdir -p "$APPS_DATA/icons/hicolor/48x48/apps"
  if ! convert -size 48x48 xc:'#ff8800' "$APPS_DATA/icons/hicolor/48x48/apps/qev-e2e-orange.png" ||
    ! convert -size 48x48 xc:'#0040ff' "$APPS_DATA/qev-e2e-blue.png"; then
    fail "cannot draw the fixture icons"
    return 1
  fi
  sed -i "s|@DATA@|$APPS_DATA|" "$APPS_DIR/qev-alpha-beta.desktop"
  printf '[Desktop Entry]\nType=Application\nName=Qev Marker\nExec=touch %s\n' "$APPS_MARKER" \
    >"$APPS_DIR/qev-marker.desktop"
}

# The program with the fixture applications alone; GIO gets a bus address that leads nowhere,
# so it never starts a session bus of its own.
start_with_apps() {
  app_fixtures || return 1
  start_qev QEV_E2E=1 XDG_DATA_DIRS="$APPS_DATA" \
    DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent-qev-bus
}

# jq_str TEXT: the text as a JSON string, for building jq filters.
jq_str() { jq -n --arg v "$1" '$v'; }

# first_selected QUERY TITLE: a filter for a finished search of QUERY whose first row is TITLE
# and is selected.
first_selected() {
  echo ".Query == $(jq_str "$1") and .Searching == false and .Rows[0].Title == $(jq_str "$2") and .SelectedID == .Rows[0].ID"
}

# Waits until the page takes keystrokes, then empties the field again.
page_ready() {
  poll 15 typed_probe || { fail "typing never reached the page"; return 1; }
  xdotool key ctrl+a BackSpace
  wait_view '.Query == "" and .Searching == false'
}

# ---- Page ----

# Checks for settled_shot: nothing drawn below the bar (the window is transparent there); the
# card drawn there; the two fixture application icons drawn; the snippets' green tile drawn.
idle_drawn() { awk -v b="$(brightness "$1" 600x60+40+75)" 'BEGIN { exit !(b < 0.02) }'; }
body_drawn() { awk -v b="$(brightness "$1" 600x30+40+70)" 'BEGIN { exit !(b > 0.1) }'; }
app_icons_drawn() {
  body_drawn "$1" && [ "$(colour_pixels "$1" '#ff8800')" -ge 300 ] &&
    [ "$(colour_pixels "$1" '#0040ff')" -ge 300 ]
}
tile_drawn() { body_drawn "$1" && [ "$(colour_pixels "$1" '#34c759')" -ge 100 ]; }

test_page_states_screenshots() {
  start_with_apps || return 1
  wait_health || return 1
  wait_visible || return 1
  page_ready || return 1

  # Idle: an empty query and no rows.
  wait_view '.Query == "" and .Rows == null and .Searching == false' || return 1
  settled_shot "$E2E_OUT/page-idle.png" idle_drawn || return 1

  input "2+3"
  wait_view "$calc_selected"' and .Rows[0].RendererHint == "calculator"' || return 1
  settled_shot "$E2E_OUT/page-calculator.png" body_drawn || return 1

  # Application rows: IconBundle with the desktop-file id, which the page fetches from the
  # icon service (a themed icon and an absolute PNG path).
  input "qev alpha"
  wait_view "$(first_selected "qev alpha" "Qev Alpha") and .Rows[1].Title == \"Qev Alpha Beta\"" ||
    return 1
  view_is '[.Rows[0].Icon, .Rows[1].Icon] == [{"Kind": 3, "Ref": "qev-alpha.desktop", "Tint": ""}, {"Kind": 3, "Ref": "qev-alpha-beta.desktop", "Tint": ""}]' ||
    { fail "unexpected application icons: $(view | jq -c '[.Rows[]?.Icon]')"; return 1; }
  local ref code
  for ref in qev-alpha.desktop qev-alpha-beta.desktop; do
    code=$(http GET "/icon?kind=3&ref=$ref")
    [ "$code" = 200 ] || { fail "/icon?kind=3&ref=$ref gave $code"; return 1; }
  done
  settled_shot "$E2E_OUT/page-app-icons.png" app_icons_drawn || return 1

  # Snippet rows: a green tile.
  input "date"
  wait_view '.Query == "date" and .Searching == false and ([.Rows[]? | select(.Title == "Today'"'"'s Date" and .Icon == {"Kind": 5, "Ref": "text.cursor", "Tint": "green"})] | length) == 1' ||
    return 1
  settled_shot "$E2E_OUT/page-snippet-tiles.png" tile_drawn || return 1

  # Nothing matches: the status line reads "No results".
  input "zzqqxx"
  wait_view '.Query == "zzqqxx" and .Rows == null and .Searching == false and .Spinner == false' ||
    return 1
  settled_shot "$E2E_OUT/page-empty.png" body_drawn
}

# The page driven with real keystrokes: typing, Down and Up, Enter into a mode, Escape.
test_page_keys_typed() {
  start_with_apps || return 1
  wait_health || return 1
  wait_visible || return 1
  page_ready || return 1

  # Which row is selected now depends on the typing speed: a row selected while typing stays
  # selected as long as it matches. Up then Down puts it on each row in turn.
  xdotool type --delay 30 'qev alpha'
  wait_view '.Query == "qev alpha" and .Searching == false and [.Rows[]?.Title] == ["Qev Alpha", "Qev Alpha Beta"]' ||
    return 1
  xdotool key Up
  wait_view '.SelectedID == .Rows[0].ID' || return 1
  xdotool key Down
  wait_view '.SelectedID == .Rows[1].ID' || return 1
  xdotool key Up
  wait_view '.SelectedID == .Rows[0].ID' || return 1

  xdotool key ctrl+a
  xdotool type --delay 30 'clip'
  wait_view "$(first_selected "clip" "Clipboard History")" || return 1
  xdotool key Return
  wait_view '.Mode.ID == "qev.clipboard" and .Query == ""' || return 1
  xdotool type --delay 30 'zz'
  wait_view '.Mode.ID == "qev.clipboard" and .Query == "zz"' || return 1

  # Escape with text in a mode leaves the mode and empties the query; the panel stays and
  # takes the next keystrokes.
  xdotool key Escape
  wait_view '.Mode == null and .Query == ""' || return 1
  xdotool type --delay 30 '2+2'
  wait_view '.Query == "2+2" and ([.Rows[]? | select(.Title == "4")] | length) == 1' || return 1
  panel_visible || { fail "Escape in a mode hid the panel"; return 1; }

  # Escape with text at top level resets and hides.
  local gen
  gen=$(view | jq '.Generation')
  xdotool key Escape
  wait_hidden || return 1
  wait_view ".Generation > $gen and .Query == \"\" and .Rows == null and .Mode == null"
}

# ---- Applications ----

catalog() { curl -s --noproxy '*' -m 5 "$QEV_BASE/catalog$1"; }
catalog_has() { [ "$(catalog "" | jq .n)" = "$1" ]; }

test_catalog_lists_the_fixtures() {
  start_with_apps || return 1
  wait_health || return 1
  poll 10 catalog_has "$APPS_LISTED" || { fail "/catalog: $(catalog "")"; return 1; }
  local got
  got=$(catalog "")
  jq -e --arg d "$APPS_DIR" '
      (.hits | length) == .n and
      ([.hits[].Name] | sort) == ["Qev Alpha", "Qev Alpha Beta", "Qev Marker"] and
      ([.hits[] | select(.Name == "Qev Alpha")][0].Path) == ($d + "/qev-alpha.desktop") and
      all(.hits[]; keys_unsorted == ["Name", "Path"])' <<<"$got" >/dev/null ||
    { fail "/catalog without q: $got"; return 1; }
  got=$(catalog "?q=ALPHA")
  jq -e ".n == $APPS_LISTED and ([.hits[].Name] | sort) == [\"Qev Alpha\", \"Qev Alpha Beta\"]" \
    <<<"$got" >/dev/null || { fail "/catalog?q=ALPHA: $got"; return 1; }
  got=$(catalog "?q=nothing-like-this")
  jq -e ".n == $APPS_LISTED and .hits == null" <<<"$got" >/dev/null ||
    fail "/catalog?q=nothing-like-this: $got"
}

test_application_ranked_and_launched() {
  start_with_apps || return 1
  wait_health || return 1
  wait_visible || return 1
  # The name itself outranks a longer name that begins with it.
  input "qev alpha"
  wait_view "$(first_selected "qev alpha" "Qev Alpha") and .Rows[1].Title == \"Qev Alpha Beta\"" ||
    return 1
  view_is ".Rows[0] | .Subtitle == $(jq_str "$APPS_DIR") and .PrimaryActionTitle == \"Open\" and .Default.ID == \"qev.apps.launch\"" ||
    { fail "unexpected application row: $(view | jq -c '.Rows[0]')"; return 1; }

  input "Qev Marker"
  wait_view "$(first_selected "Qev Marker" "Qev Marker")" || return 1
  [ ! -e "$APPS_MARKER" ] || { fail "the marker exists before the launch"; return 1; }
  key 0
  poll 10 test -e "$APPS_MARKER" || { fail "the application did not start ($APPS_MARKER missing)"; return 1; }
  wait_hidden
}

# ---- Clipboard history ----

test_clipboard_history_of_a_copied_result() {
  start_qev QEV_E2E=1
  wait_health || return 1
  wait_visible || return 1
  input "2+3"
  wait_view "$calc_selected" || return 1
  key 0
  wait_view '.Toast.Text == "Copied"' || return 1
  # Hidden and shown again, as a user would.
  key 1
  wait_hidden || return 1
  hotkey
  wait_visible || return 1
  wait_view '.Query == "" and .Rows == null and .Toast == null' || return 1
  input "clip"
  # The provider is held back 100 ms at top level, and its watcher takes the copy in within
  # 500 ms.
  wait_view "$(first_selected "clip" "Clipboard History") and .Rows[0].Subtitle == \"1 items\" and .Rows[0].EntersMode.ID == \"qev.clipboard\"" ||
    return 1
  key 0
  wait_view '.Mode.ID == "qev.clipboard" and .Query == "" and .Searching == false and ([.Rows[]? | select(.Title == "5" and .Subtitle == "Text")] | length) == 1'
}

# ---- Quick links and snippets ----

# register_handler PROGRAM MIME...: in the home new_home made, PROGRAM (given the link or file
# as its one argument) is the default application of each MIME type; "open" finds it through
# GIO.
register_handler() {
  local program=$1
  shift
  mkdir -p "$QEV_HOME/.local/share/applications"
  local types
  types=$(printf '%s;' "$@")
  printf '[Desktop Entry]\nType=Application\nName=Qev Test Opener\nNoDisplay=true\nExec=%s %%u\nMimeType=%s\n' \
    "$program" "$types" >"$QEV_HOME/.local/share/applications/qev-test-opener.desktop"
  {
    printf '[Default Applications]\n'
    local mime
    for mime in "$@"; do printf '%s=qev-test-opener.desktop\n' "$mime"; done
  } >"$QEV_HOME/.config/mimeapps.list"
}

# fake_opener RECORD [SECONDS [MIME...]]: in the home new_home made, the handler of https links
# (or of the MIME types given) is a stand-in that writes the count of its arguments and then each
# argument on a line of its own to RECORD, and then keeps running for SECONDS (as a browser
# started in the foreground would).
fake_opener() {
  local record=$1 seconds=${2:-0}
  shift $(($# < 2 ? $# : 2))
  local script=$QEV_HOME/fake-opener
  recording_program "$script" "$record" "$seconds"
  if [ $# -eq 0 ]; then set -- x-scheme-handler/https; fi
  register_handler "$script" "$@"
}

# recording_program SCRIPT RECORD [SECONDS]: a program that writes the count of its arguments
# and then each argument on a line of its own to RECORD, and then keeps running for SECONDS.
recording_program() {
  local script=$1 record=$2 seconds=${3:-0}
  mkdir -p "$(dirname "$script")"
  printf '#!/bin/sh\n{ echo "$#"; for a in "$@"; do printf "%%s\\n" "$a"; done; } >%s.tmp && mv %s.tmp %s\nexec sleep %s\n' \
    "$record" "$record" "$record" "$seconds" >"$script"
  chmod +x "$script"
}

# GIO gets a bus address that leads nowhere, so it never starts a session bus of its own.
E2E_NO_BUS=DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent-qev-bus

test_quicklink_opens_encoded_address() {
  new_home
  mkdir -p "$QEV_CONFIG"
  cp "$E2E_FIXTURES/quicklinks.json" "$QEV_CONFIG/quicklinks.json"
  local record=$E2E_TMP/opened
  fake_opener "$record"
  start_qev QEV_E2E=1 "$E2E_NO_BUS"
  wait_health || return 1
  wait_visible || return 1
  input "k red shoes"
  wait_view "$(first_selected "k red shoes" "Shop Search — red shoes")" || return 1
  view_is '.Rows[0] | .Subtitle == "Open with `k`" and .Icon == {"Kind": 5, "Ref": "link", "Tint": "blue"}' ||
    { fail "unexpected quick link row: $(view | jq -c '.Rows[0]')"; return 1; }
  key 0
  opened_with "$record" 'https://shop.example/find?q=red%20shoes&from=qev' || return 1
  wait_hidden || return 1

  # Characters that mean something in an address or to a shell are encoded too.
  rm -f "$record"
  hotkey
  wait_visible || return 1
  input "K  red & blue/é "
  wait_view "$(first_selected "K  red & blue/é " "Shop Search — red & blue/é")" || return 1
  key 0
  opened_with "$record" 'https://shop.example/find?q=red%20%26%20blue%2F%C3%A9&from=qev' || return 1
  wait_hidden
}

# opened_with RECORD ADDRESS: the stand-in ran with the address as its one argument.
opened_with() {
  poll 10 test -e "$1" || { fail "the opener was not run"; return 1; }
  local got
  got=$(cat "$1")
  [ "$got" = "$(printf '1\n%s' "$2")" ] || fail "the opener got: $got"
}

snippet_uuid='^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$'

test_snippets_written_at_first_start() {
  start_qev QEV_E2E=1
  wait_health || return 1
  local file=$QEV_HOME/.config/qev/snippets.json
  poll 10 test -s "$file" || { fail "no $file"; return 1; }
  jq -e --arg u "$snippet_uuid" '
      length == 6 and
      [.[].name] == ["Email Signature", "Today'"'"'s Date", "Now (Date + Time)", "Random UUID",
                     "Quote Clipboard", "Markdown Code Fence"] and
      [.[].trigger] == [";sig", ";date", ";now", ";uuid", ";quote", ";code"] and
      .[0].body == "Best,\nJorv" and
      all(.[]; (.id | test($u)) and keys_unsorted == ["id", "name", "trigger", "body"]) and
      ([.[].id] | unique | length) == 6' "$file" >/dev/null ||
    { fail "unexpected snippets.json: $(head -c 600 "$file")"; return 1; }
  [ "$(stat -c %a "$file")" = 644 ] || { fail "snippets.json has mode $(stat -c %a "$file")"; return 1; }
  input ";sig"
  wait_view "$(first_selected ";sig" "Email Signature") and .Rows[0].Subtitle == \"Trigger: ;sig · Best, Jorv\"" ||
    return 1
  # A second start reads the file back and leaves it as it is.
  local before=$E2E_TMP/snippets-before.json
  cp "$file" "$before"
  stop_all_qev
  reuse_home
  start_qev QEV_E2E=1
  wait_health || return 1
  input "date"
  wait_view '.Query == "date" and .Searching == false and ([.Rows[]?.Title] | index("Today'"'"'s Date")) != null' ||
    return 1
  cmp -s "$before" "$file" || fail "the second start changed snippets.json"
}
