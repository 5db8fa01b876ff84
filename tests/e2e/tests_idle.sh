# Memory at rest: no OpenGL in the program where it draws on the CPU, and what searches freed
# handed back to the system once they stop.
E2E_TESTS+=(test_memory_at_rest)

# The program's own private memory in MB (not its web processes').
private_mb() { awk '/^Private_(Clean|Dirty):/ { s += $2 } END { printf "%d", s / 1024 }' "/proc/$1/smaps_rollup"; }

# 3,000 installed applications, so that one letter finds hundreds of rows.
many_apps() {
  local dir=$QEV_HOME/.local/share/applications
  mkdir -p "$dir"
  awk -v dir="$dir" 'BEGIN {
    split("Web Writer Wallet Weather Studio Editor Player Manager Monitor Notes", w, " ")
    for (i = 1; i <= 3000; i++) {
      f = sprintf("%s/idle-%04d.desktop", dir, i)
      printf "[Desktop Entry]\nType=Application\nName=%s %s %d\nExec=/bin/true\n", w[i % 10 + 1], w[(i * 7) % 10 + 1], i > f
      close(f)
    }
  }'
}

test_memory_at_rest() {
  new_home
  many_apps
  start_qev QEV_E2E=1
  wait_health || return 1
  page_ready || return 1
  # Xvfb offers no direct rendering: the panel draws on the CPU and no GL driver (with LLVM) is
  # loaded into the program.
  if grep -qE 'libLLVM|_dri\.so' "/proc/$QEV_PID/maps"; then
    fail "a GL driver is loaded: $(grep -oE '[^/]*(libLLVM|_dri\.so)[^ ]*' "/proc/$QEV_PID/maps" | sort -u | tr '\n' ' ')"
    return 1
  fi
  sleep 3
  local before after busy q
  before=$(private_mb "$QEV_PID")
  for q in w we wr wa "" w wo wi "" w ma mo "" w st no "" w we wea "" w ed pl "" w wri wal ""; do
    input "$q"
    wait_view "$(printf '.Query == %s and .Searching == false' "$(jq_str "$q")")" 10 || return 1
  done
  busy=$(private_mb "$QEV_PID")
  sleep 4
  after=$(private_mb "$QEV_PID")
  echo "    private memory: ${before} MB at rest, ${busy} MB right after 30 searches, ${after} MB 4 s later"
  # Each search thread's heap kept what it freed (200+ MB after a few dozen big searches) until
  # the program handed it back.
  [ "$after" -le $((before + 30)) ] || { fail "the program kept $((after - before)) MB after the searches"; return 1; }
}
