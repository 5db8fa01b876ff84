#!/usr/bin/env bash
# Checks an installed Qev tree.
#   data/check.sh ROOT      ROOT is DESTDIR plus prefix, for example /tmp/stage/usr
# Prints one line for each failure and exits 1, or prints "install tree ok".
# Needs desktop-file-validate (desktop-file-utils), appstreamcli (appstream) and
# rsvg-convert (librsvg2-bin).
set -u

if [ $# -ne 1 ]; then
  echo "usage: $0 INSTALL_ROOT   (DESTDIR plus prefix, for example /tmp/stage/usr)" >&2
  exit 2
fi
root=${1%/}
failed=0

fail() {
  echo "FAIL: $*"
  failed=1
}

# Output of a command as one line.
oneline() {
  tr '\n' ' ' | sed 's/  */ /g; s/ $//'
}

have() {
  command -v "$1" >/dev/null 2>&1 || { fail "$1 not found, cannot check ${2}"; return 1; }
}

entry=share/applications/app.qev.Qev.desktop
icon=share/icons/hicolor/scalable/apps/app.qev.Qev.svg
symbolic=share/icons/hicolor/symbolic/apps/app.qev.Qev-symbolic.svg
metainfo=share/metainfo/app.qev.Qev.metainfo.xml

for f in bin/qev libexec/qev/qev-desktop; do
  if [ ! -f "$root/$f" ]; then
    fail "$f missing"
  elif [ ! -x "$root/$f" ]; then
    fail "$f not executable"
  fi
done

for f in "$entry" "$icon" "$symbolic" "$metainfo"; do
  [ -f "$root/$f" ] || fail "$f missing"
done

# desktop-file-validate exits 0 on warnings, so any output counts as a failure;
# hints (suggestions, not warnings) are turned off.
if [ -f "$root/$entry" ] && have desktop-file-validate "$entry"; then
  if ! out=$(desktop-file-validate --no-hints "$root/$entry" 2>&1) || [ -n "$out" ]; then
    fail "desktop-file-validate $entry: $(printf '%s' "$out" | oneline)"
  fi
fi

# appstreamcli exits non-zero on errors and warnings; infos and pedantic notes pass.
if [ -f "$root/$metainfo" ] && have appstreamcli "$metainfo"; then
  if ! out=$(appstreamcli validate --no-net --no-color "$root/$metainfo" 2>&1); then
    fail "appstreamcli validate $metainfo: $(printf '%s' "$out" | oneline)"
  fi
fi

for f in "$icon" "$symbolic"; do
  if [ -f "$root/$f" ] && have rsvg-convert "$f"; then
    # (rsvg-convert refuses -o /dev/null, so the PNG goes to standard output.)
    if ! out=$(rsvg-convert "$root/$f" 2>&1 >/dev/null); then
      fail "rsvg-convert $f: $(printf '%s' "$out" | oneline)"
    fi
  fi
done

if [ "$failed" -ne 0 ]; then
  exit 1
fi
echo "install tree ok"
