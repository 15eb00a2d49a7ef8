# Shared helpers of the scripted tests (sourced, not run).

# The window scripts drive the program's own widgets on a private Xvfb and type into its fields,
# some of them keys that their macro files map, and click and type where a trigger key would
# interfere with what they check. They run without global input, as they were written for;
# tests/scripts/x11_desktop_xvfb.sh and window_in_use_x11_xvfb.sh (which checks that typing into
# the program's own fields runs no trigger) unset this.
export QUILLSTREAM_DESKTOP=quiet

fail() { echo "FAIL: $*" >&2; exit 1; }

# wait_for SECONDS COMMAND...: polls the command every 0.1 s until it succeeds or time runs out.
wait_for() {
  local limit=$1; shift
  local end=$(( $(date +%s%N) + limit * 1000000000 ))
  while [ "$(date +%s%N)" -lt "$end" ]; do
    "$@" && return 0
    sleep 0.1
  done
  "$@"
}

# Copies the program into a fresh folder so its data folder is private to the test.
stage_app() {
  local build=$1 dir
  dir=$(mktemp -d /tmp/qs-app-XXXXXX)
  cp "$build/bin/quillstream" "$dir/"
  [ -d "$build/bin/Q_크게채운_아이콘팩" ] && cp -r "$build/bin/Q_크게채운_아이콘팩" "$dir/"
  local extra
  for extra in defaults assets; do
    [ -d "$build/bin/$extra" ] && cp -r "$build/bin/$extra" "$dir/"
  done
  echo "$dir"
}

# start_xvfb LOG READY-COMMAND...: starts Xvfb on a display nobody uses (free socket and lock
# file), and makes sure the server that answers READY-COMMAND is ours (the lock file names its
# pid), since a parallel run may race us to the same number. Sets xvfb_pid and exports DISPLAY;
# the caller stops it by that pid. -noreset: the server must not reset when its last client
# goes, or the reset would release keys that a program under test failed to release.
# XVFB_SCREEN overrides the screen (default 1280x1024x24).
start_xvfb() {
  local log=$1 n attempt; shift
  for attempt in $(seq 1 20); do
    n=$(( 400 + RANDOM % 400 ))
    { [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; } && continue
    Xvfb ":$n" -screen 0 "${XVFB_SCREEN:-1280x1024x24}" -nolisten tcp -noreset >"$log" 2>&1 &
    xvfb_pid=$!
    if DISPLAY=":$n" wait_for 20 "$@" >/dev/null 2>&1 && kill -0 "$xvfb_pid" 2>/dev/null &&
       [ "$(tr -d ' \n' <"/tmp/.X$n-lock" 2>/dev/null)" = "$xvfb_pid" ]; then
      export DISPLAY=":$n"
      return 0
    fi
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
  done
  cat "$log" >&2
  fail "could not start Xvfb on a free display"
}

# require_tools TOOL...: fails naming the first tool that is not installed.
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup.sh installs it)"
  done
}

# begin_app_script BUILD: the common start of the scripts that run the program: a staged copy of
# it in $dir, $shots for screenshots, and at exit every process listed in $pids stopped and
# waited for and the staged copy removed.
begin_app_script() {
  shots=$1/ui-screenshots
  mkdir -p "$shots"
  dir=$(stage_app "$1")
  pids=()
  trap end_app_script EXIT
}
end_app_script() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$dir"
}
