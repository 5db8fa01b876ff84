# The first-run card: shown on a fresh home, dismissed with Enter for good.

E2E_TESTS+=(
  test_first_start_shows_the_onboarding_card
  test_onboarding_dismissed_with_enter_stays_away
)

# Checks for settled_shot: the onboarding card fills the window's middle, where the idle panel
# draws nothing.
onboarding_drawn() { awk -v b="$(brightness "$1" 600x80+40+140)" 'BEGIN { exit !(b > 0.1) }'; }
onboarding_gone() { idle_drawn "$1"; }

onboarding_marker() { [ -f "$QEV_CONFIG/onboarding-completed" ]; }

# first_start [NAME=VALUE...]: the program on a home that has never seen onboarding.
first_start() {
  new_home --first-run
  start_qev QEV_E2E=1 "$@"
  wait_health || return 1
  wait_visible || return 1
}

# The card's body line, where the shortcut-taken text replaces the usual one.
body_line() { convert "$1" -crop 600x22+40+128 +repage rgba:- 2>/dev/null | md5sum; }

test_first_start_shows_the_onboarding_card() {
  first_start || return 1
  settled_shot "$E2E_OUT/onboarding-card.png" onboarding_drawn 15 || return 1
  onboarding_marker && { fail "onboarding-completed written before the card was dismissed"; return 1; }
  stop_all_qev

  # Where the shortcut cannot be had, the card says so instead.
  first_start XDG_SESSION_TYPE=wayland || return 1
  settled_shot "$E2E_OUT/onboarding-card-shortcut-taken.png" onboarding_drawn 15 || return 1
  [ "$(body_line "$E2E_OUT/onboarding-card.png")" != \
    "$(body_line "$E2E_OUT/onboarding-card-shortcut-taken.png")" ] ||
    { fail "the card's body is the same with the shortcut taken"; return 1; }
}

test_onboarding_dismissed_with_enter_stays_away() {
  first_start || return 1
  settled_shot "$E2E_TMP/before.png" onboarding_drawn 15 || return 1
  xdotool key Return
  poll 10 onboarding_marker || { fail "Enter did not write onboarding-completed"; return 1; }
  [ "$(cat "$QEV_CONFIG/onboarding-completed")" = 1 ] || { fail "marker content"; return 1; }
  settled_shot "$E2E_OUT/onboarding-dismissed.png" onboarding_gone 10 || return 1
  # The field has focus again: typing reaches the launcher.
  xdotool type --delay 30 '2+3'
  wait_view '.Query == "2+3"' || return 1
  stop_all_qev

  reuse_home
  start_qev QEV_E2E=1
  wait_health || return 1
  wait_visible || return 1
  settled_shot "$E2E_OUT/onboarding-next-start.png" onboarding_gone 10 || return 1
  page_ready || return 1
}
