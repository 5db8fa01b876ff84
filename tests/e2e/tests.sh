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
    "Host: evil.example:$E2E_PORT"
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
  for h in "Host: localhost:$E2E_PORT" "Sec-Fetch-Site: none"; do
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
    "$E2E_BASE/icon?kind=file&ref=$ref")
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
  port_closed || { fail "something listens on $E2E_PORT ($*)"; return 1; }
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
