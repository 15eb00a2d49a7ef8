# Shared helpers of the scripted tests (sourced, not run).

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
  echo "$dir"
}
