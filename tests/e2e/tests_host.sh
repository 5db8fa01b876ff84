# End-to-end tests of the desktop host's services: opening links, and files that are not what
# their names say.

E2E_TESTS+=(
  test_open_returns_while_the_handler_runs
  test_icon_of_a_fifo_keeps_the_program_answering
)

# Opening a quick link starts the handler and returns: the panel hides, and the hot-key and
# typing work at once though the handler keeps running.
test_open_returns_while_the_handler_runs() {
  new_home
  mkdir -p "$QEV_CONFIG"
  cp "$E2E_FIXTURES/quicklinks.json" "$QEV_CONFIG/quicklinks.json"
  local record=$E2E_TMP/opened-while-running
  fake_opener "$record" 60
  start_qev QEV_E2E=1 "$E2E_NO_BUS"
  wait_health || return 1
  wait_visible || return 1
  input "k red shoes"
  wait_view "$(first_selected "k red shoes" "Shop Search — red shoes")" || return 1
  key 0
  opened_with "$record" 'https://shop.example/find?q=red%20shoes&from=qev' || return 1
  pgrep -g "$QEV_PID" -f 'sleep 60' >/dev/null || { fail "the handler is not running"; return 1; }
  wait_hidden 3 || return 1
  hotkey
  wait_visible 3 || return 1
  input "2+3"
  wait_view "$calc_selected" 3
}

# A pipe named like a desktop file, asked for through the icon route from every server thread:
# the server and the program keep answering, and SIGTERM ends it.
test_icon_of_a_fifo_keeps_the_program_answering() {
  start_qev QEV_E2E=1 "$E2E_NO_BUS"
  wait_health || return 1
  local fifo=$E2E_TMP/x.desktop
  mkfifo "$fifo" "$E2E_TMP/y.png" || { fail "mkfifo"; return 1; }
  local -a pids=()
  local i ref
  for i in $(seq 1 16); do
    ref=$fifo
    [ $((i % 2)) -eq 0 ] && ref=$E2E_TMP/y.png
    curl -s --noproxy '*' -m 10 -o /dev/null -w '%{http_code}\n' \
      "$QEV_BASE/icon?kind=file&ref=$ref" >"$E2E_TMP/icon.$i" &
    pids+=($!)
  done
  local started
  started=$(now_us)
  [ "$(curl -s --noproxy '*' -m 2 "$QEV_BASE/health")" = ok ] || { fail "/health did not answer"; return 1; }
  input "2+3"
  wait_view "$calc_selected" 3 || return 1
  wait "${pids[@]}"
  local took=$((($(now_us) - started) / 1000))
  for i in $(seq 1 16); do
    grep -qE '^(200|404)$' "$E2E_TMP/icon.$i" ||
      { fail "icon request $i: $(cat "$E2E_TMP/icon.$i")"; return 1; }
  done
  [ "$took" -lt 5000 ] || { fail "the icon requests took $took ms"; return 1; }

  kill -TERM "$QEV_PID"
  poll 5 eval '! alive "$QEV_PID"' || { fail "SIGTERM did not end the program"; return 1; }
  wait "$QEV_PID" 2>/dev/null
  QEV_PIDS=()
}
