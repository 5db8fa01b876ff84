# The Debian package: installed with dpkg on this machine, run from PATH, listed among the
# applications, and removed without a trace. The machine is the test's own (it runs as root).

E2E_TESTS+=(
  test_package_installs_runs_and_removes
)

QEV_DEB=${QEV_DEB:-$E2E_REPO/build/package/qev_0.1.1_amd64.deb}

# What the package put on the machine, to be checked gone afterwards.
package_files() { dpkg -L qev 2>/dev/null | while read -r f; do [ -f "$f" ] && echo "$f"; done; }

package_installed() {
  [ -f "$QEV_DEB" ] || { fail "$QEV_DEB is not built (make package)"; return 1; }
  dpkg -s qev >/dev/null 2>&1 && { fail "qev is installed already: the test would remove it"; return 1; }
  dpkg -i "$QEV_DEB" >"$E2E_LOG.dpkg.log" 2>&1 || { fail "dpkg -i failed: $(tail -3 "$E2E_LOG.dpkg.log")"; return 1; }
  local files
  files=$(package_files)
  echo "$files" >"$E2E_LOG.files"
  grep -qx /usr/bin/qev <<<"$files" && grep -qx /usr/libexec/qev/qev-desktop <<<"$files" &&
    grep -qx /usr/share/applications/app.qev.Qev.desktop <<<"$files" ||
    { fail "unexpected files: $files"; return 1; }
  # Built for a distribution: no updater in it.
  ! grep -q "qev.app/updates" /usr/libexec/qev/qev-desktop ||
    { fail "the packaged program carries the updater"; return 1; }
  # From PATH, as a user runs it.
  [ "$(env -i PATH=/usr/bin:/bin qev --version)" = "qev 0.1.1" ] ||
    { fail "qev --version: $(env -i PATH=/usr/bin:/bin qev --version 2>&1)"; return 1; }
  # Started at login as installed.
  local home=$E2E_TMP/login-home
  mkdir -p "$home"
  env -i HOME="$home" PATH=/usr/bin:/bin qev --autostart on >/dev/null &&
    grep -qx "Exec=/usr/bin/qev" "$home/.config/autostart/qev.desktop" ||
    { fail "autostart entry: $(cat "$home/.config/autostart/qev.desktop" 2>&1)"; return 1; }
  # The installed Qev, running, finds its own entry among the applications.
  QEV_BIN=/usr/bin/qev start_qev QEV_E2E=1
  wait_health || return 1
  input "qev"
  wait_view '[.Rows[]? | select(.Title == "Qev")] | length == 1' || return 1
  stop_all_qev
  # Removed, nothing of it stays.
  apt-get remove -y qev >>"$E2E_LOG.dpkg.log" 2>&1 || { fail "apt-get remove failed"; return 1; }
  local left=""
  while read -r f; do [ -e "$f" ] && left+="$f "; done <"$E2E_LOG.files"
  [ -z "$left" ] || { fail "left behind: $left"; return 1; }
  dpkg -s qev >/dev/null 2>&1 && { fail "still known to dpkg"; return 1; }
  return 0
}

# Removed even when a step fails.
test_package_installs_runs_and_removes() {
  package_installed
  local rc=$?
  dpkg -s qev >/dev/null 2>&1 && { stop_all_qev; dpkg --purge qev >/dev/null 2>&1; }
  return $rc
}
