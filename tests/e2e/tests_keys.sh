# A long result list: the page gets the first rows with each View and asks for the rest as it
# scrolls.

E2E_TESTS+=(test_long_list_scrolls_past_the_rows_a_view_carries
  test_far_selection_scrolls_up_past_the_rows_a_view_carries)

# The list's pixels after `clicks` more turns of the mouse wheel over it (down, or up with
# button 4), once they have moved and hold still. A busy machine may handle the turns a while
# after they were sent: two equal pictures taken before that are not the list at rest.
wheel_shot() {
  local clicks=$1 file=$2 button=${3:-5} geo x y
  geo=$(panel_geometry) || return 1
  x=$(sed -E 's/.*\+([0-9]+)\+([0-9]+)$/\1/' <<<"$geo")
  y=$(sed -E 's/.*\+([0-9]+)\+([0-9]+)$/\2/' <<<"$geo")
  # The pointer first, so that the row it lights up is in the picture before the turns too.
  xdotool mousemove $((x + 340)) $((y + 250))
  settled_shot "$E2E_TMP/wheel-before.png" true >/dev/null || return 1
  E2E_ROWS_BEFORE=$(rows_pixels "$E2E_TMP/wheel-before.png")
  xdotool click --repeat "$clicks" --delay 4 "$button"
  settled_shot "$file" rows_moved
}

# rows_moved FILE: the rows in FILE are not those wheel_shot saw before the turns.
rows_moved() { [ "$(rows_pixels "$1")" != "$E2E_ROWS_BEFORE" ]; }

# The rows in a picture of the panel, without the bar and the scroll bar (which fades out).
rows_pixels() { convert "$1" -crop 640x400+0+70 +repage rgba:- 2>/dev/null | md5sum; }

# A fresh home with 150 applications named "NAME 100" to "NAME 249", and the launcher showing.
start_with_many_apps() {
  new_home
  local apps=$QEV_HOME/.local/share/applications i
  mkdir -p "$apps"
  for ((i = 100; i < 250; i++)); do
    printf '[Desktop Entry]\nType=Application\nName=%s %d\nExec=true\n' "$1" "$i" >"$apps/probe-$i.desktop"
  done
  start_qev QEV_E2E=1
  wait_health || return 1
  wait_visible
}

test_long_list_scrolls_past_the_rows_a_view_carries() {
  start_with_many_apps "Scroll Probe" || return 1
  input "Scroll Probe"
  wait_view '(.Rows | length) == 150 and .Searching == false' || return 1
  # A turn of the wheel moves about 10 px and a row is about 50 px: far past the rows the View
  # carried (40), then further still. The list goes on only if the page fetched the rest.
  wheel_shot 400 "$E2E_OUT/long-list-scrolled.png" || return 1
  wheel_shot 400 "$E2E_OUT/long-list-end.png" || return 1
  if [ "$(rows_pixels "$E2E_OUT/long-list-scrolled.png")" = "$(rows_pixels "$E2E_OUT/long-list-end.png")" ]; then
    fail "the list stopped at the rows the View carried"
    return 1
  fi
  # The launcher's selection is untouched by scrolling.
  view_is '.SelectedID == .Rows[0].ID' || fail "scrolling moved the selection"
}

# The calendar's access notice is selected wherever it ranks: below many applications, the View
# carries the first rows and those around it, and the page asks for the rows between as the list
# is scrolled up to them.
test_far_selection_scrolls_up_past_the_rows_a_view_carries() {
  start_with_many_apps "Alpha Probe" || return 1
  input "a"
  wait_view '.Searching == false and .SelectedID == "qev.calendar.requestAccess"
    and ([.Rows[].ID] | index("qev.calendar.requestAccess")) >= 100' || return 1
  settled_shot "$E2E_OUT/far-selection.png" true || return 1
  # Up past the ten rows carried above the selection, then further still.
  wheel_shot 300 "$E2E_OUT/far-selection-up.png" 4 || return 1
  wheel_shot 300 "$E2E_OUT/far-selection-further-up.png" 4 || return 1
  local before up further
  before=$(rows_pixels "$E2E_OUT/far-selection.png")
  up=$(rows_pixels "$E2E_OUT/far-selection-up.png")
  further=$(rows_pixels "$E2E_OUT/far-selection-further-up.png")
  if [ "$up" = "$before" ] || [ "$further" = "$up" ]; then
    fail "the list above the selection stayed empty"
    return 1
  fi
  view_is '.SelectedID == "qev.calendar.requestAccess"' || fail "scrolling moved the selection"
}
