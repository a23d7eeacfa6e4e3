#!/usr/bin/env bash
# Launch timing of the built program: starts it on one X server with a fresh PENVARRO_HOME,
# waits for its first window and then for the editor to report ready and focused, and prints
# the median wall times and the memory of the program plus its WebKit processes at that moment:
# the sum of their RSS (shared libraries counted once per process) and of their PSS (each shared
# page split between the processes that map it).
# Usage: bench/app_launch.sh [penvarro executable] [runs] [file to open (default: a small one)]
set -euo pipefail
# One X server and one session bus serve every run, so that only the program's own start is
# timed, not theirs.
if [ -z "${PENVARRO_LAUNCH_BENCH_INNER:-}" ]; then
  export PENVARRO_LAUNCH_BENCH_INNER=1
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$@"
fi
app=${1:-build/src/app/penvarro}
runs=${2:-5}
file=${3:-}
window=()
times=()
rss=()
pss=()
for _ in $(seq "$runs"); do
  work=$(mktemp -d)
  export PENVARRO_HOME=$work/home PENVARRO_SOCKET=$work/cli.sock G_MESSAGES_DEBUG=com.penvarro.editor,com.penvarro
  mkdir -p "$PENVARRO_HOME"
  # Without a file of its own, a small Markdown file (a launch without files shows no editor).
  target=$file
  if [ -z "$target" ]; then target=$work/notes.md; printf '# Notes\n\nA line.\n' > "$target"; fi
  args=("$app" "$target")
  start=$(date +%s%N)
  setsid "${args[@]}" >"$work/log" 2>&1 &
  pid=$!
  shown=
  while ! grep -q "Editor took the keyboard focus" "$work/log"; do
    kill -0 "$pid" 2>/dev/null || { cat "$work/log" >&2; exit 1; }
    if [ -z "$shown" ] && grep -q "First window shown" "$work/log"; then shown=$(date +%s%N); fi
    sleep 0.01
  done
  end=$(date +%s%N)
  [ -z "$shown" ] && shown=$end
  window+=($(( (shown - start) / 1000000 )))
  times+=($(( (end - start) / 1000000 )))
  # The program and its WebKit processes: members of the session setsid started.
  total=$(ps -s "$pid" -o rss=,comm= | awk '$2 ~ /^(penvarro|WebKit)/ {s += $1} END {print s + 0}')
  rss+=($((total / 1024)))
  proportional=0
  for member in $(ps -s "$pid" -o pid=,comm= | awk '$2 ~ /^(penvarro|WebKit)/ {print $1}'); do
    kib=$(awk '/^Pss:/ {print $2}' "/proc/$member/smaps_rollup" 2>/dev/null || true)
    proportional=$((proportional + ${kib:-0}))
  done
  pss+=($((proportional / 1024)))
  kill -- "-$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$work"
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "launch to window (ms), median of $runs: $(median "${window[@]}")"
echo "launch to editable (ms), median of $runs: $(median "${times[@]}")"
echo "RSS program + WebKit (MiB), median: $(median "${rss[@]}")"
echo "PSS program + WebKit (MiB), median: $(median "${pss[@]}")"
