# A huge paste: the field keeps it, the launcher answers it, and what is typed next.
E2E_TESTS+=(test_huge_paste_is_kept_and_answered)

test_huge_paste_is_kept_and_answered() {
  start_qev QEV_E2E=1
  wait_health || return 1
  page_ready || return 1
  local text=$E2E_TMP/huge.txt
  yes 'lorem ipsum dolor' | tr '\n' ' ' | head -c $((2 * 1024 * 1024)) >"$text"
  setsid xclip -quiet -selection clipboard -i "$text" >/dev/null 2>&1 &
  local xclip=$!
  poll 10 clipboard_offers_text || { fail "xclip did not take the clipboard"; kill -TERM -- "-$xclip"; return 1; }
  # Only once the launcher's history has read the text: xclip answers the readers one after the
  # other, and a paste asked for during that read waits half a minute.
  poll 60 paste_history_holds_one && input "" && wait_view '.Query == "" and .Searching == false' ||
    { fail "the history never took the text"; kill -TERM -- "-$xclip"; return 1; }
  xdotool key ctrl+v
  # The field holds at most 65536 characters; all of them reach the launcher and come back in the
  # view.
  wait_view '.Query | (length == 65536 and startswith("lorem ipsum dolor lorem"))' 30 &&
    wait_view '.Searching == false' 30 &&
    { xdotool key ctrl+a; xdotool type --delay 30 '2+3'; } &&
    wait_view "$calc_selected" 30
  local ok=$?
  kill -TERM -- "-$xclip" 2>/dev/null
  wait "$xclip" 2>/dev/null
  return $ok
}
