#!/usr/bin/env bash
# Runs the desktop-data unit tests against a real data server on a private session bus, with a
# home and XDG folders of their own. Usage: scripts/eds_unit_test.sh path/to/desktop_pim_test
set -euo pipefail
bin=$(realpath "$1")
home=$(mktemp -d "${TMPDIR:-/tmp}/qev-eds.XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.config" "$home/.local/share" "$home/.cache" "$home/run"
chmod 700 "$home/run"
env -i PATH="$PATH" HOME="$home" TZ=UTC XDG_CONFIG_HOME="$home/.config" \
  XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" \
  GSETTINGS_BACKEND=memory QEV_EDS_TEST_BUS=1 ASAN_OPTIONS="${ASAN_OPTIONS:-}" \
  LSAN_OPTIONS="fast_unwind_on_malloc=0:suppressions=$(dirname "$(realpath "$0")")/eds_lsan.supp" \
  dbus-run-session -- "$bin" --gtest_filter='EdsSource*'
