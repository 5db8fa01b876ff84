# A paste longer than the field holds: the page cuts it to one line of what fits, beside the
# text that stays or over the selection.
E2E_TESTS+=(test_long_paste_is_one_line_cut_to_fit test_keys_typed_after_a_paste_follow_it)

test_long_paste_is_one_line_cut_to_fit() {
  start_qev QEV_E2E=1
  wait_health || return 1
  page_ready || return 1
  # 1.2 MB of short lines: far more than the field's 65536 characters.
  local text=$E2E_TMP/lines.txt
  yes 'abc' | head -c 1200000 >"$text"
  setsid xclip -quiet -selection clipboard -i "$text" >/dev/null 2>&1 &
  local xclip=$!
  local ok=0
  if ! poll 10 clipboard_offers_text; then
    fail "xclip did not take the clipboard"
    ok=1
  else
    # Once the history holds the text: its fetch and a paste's, served at once by xclip, can
    # hold the paste up for half a minute.
    { poll 60 paste_history_holds_one || fail "the history never took the text"; } &&
      { xdotool key ctrl+a; xdotool type --delay 30 'x'; wait_view '.Query == "x" and .Searching == false' 30; } ||
      ok=1
  fi
  if [ "$ok" = 0 ]; then
    xdotool key ctrl+v
    # After the "x", line breaks turned into spaces, up to exactly what the field holds.
    wait_view '.Query | (length == 65536 and startswith("xabc abc abc") and (contains("\n") | not))' 60 &&
      wait_view '.Searching == false' 30 &&
      { xdotool key ctrl+a ctrl+v; wait_view '.Query | (length == 65536 and startswith("abc abc"))' 60; } ||
      ok=1
  fi
  kill -TERM -- "-$xclip" 2>/dev/null
  wait "$xclip" 2>/dev/null
  return $ok
}

# Keys typed at once after Ctrl+V or Shift+Insert land after the pasted text, and a clipboard
# with no text holds nothing up.
test_keys_typed_after_a_paste_follow_it() {
  start_qev QEV_E2E=1
  wait_health || return 1
  page_ready || return 1
  printf 'one\ntwo\n' | setsid xclip -quiet -selection clipboard -i >/dev/null 2>&1 &
  local xclip=$! ok=0
  if ! poll 10 clipboard_offers_text; then
    fail "xclip did not take the clipboard"
    ok=1
  else
    xdotool type --delay 30 'a'
    wait_view '.Query == "a"' || ok=1
    # No delay between the keys: the paste is still on its way when "b" and "c" come.
    xdotool key --delay 0 ctrl+v b c shift+Insert d
    wait_view '.Query == "aone twobcone twod" and .Searching == false' || ok=1
  fi
  kill -TERM -- "-$xclip" 2>/dev/null
  wait "$xclip" 2>/dev/null
  # Nobody owns the clipboard now: the paste gives nothing and the keys still come.
  xdotool key ctrl+a BackSpace
  wait_view '.Query == ""' || ok=1
  xdotool key --delay 0 ctrl+v x y
  wait_view '.Query == "xy"' || ok=1
  return $ok
}
