# Sourced by the benchmarks that drive real windows: a display and a session bus of their own,
# cores made busy on request, and everything they started ended when the script ends.
#
# bench_session NAME KEEP: makes $work (a fresh folder) and $pids, starts Xvfb (DISPLAY) and a
# session bus (DBUS_SESSION_BUS_ADDRESS), and on exit ends every process in $pids and removes
# $work, unless KEEP is 1. NAME prefixes what it says when Xvfb does not start.
# bench_busy CORES: one spinning process on each core of CORES ("2-7", "0,3"; nothing if empty).

bench_session() {
  local name=$1
  bench_keep=$2
  work=$(mktemp -d)
  pids=()
  trap bench_end EXIT
  mkfifo "$work/display"
  Xvfb -displayfd 5 -screen 0 1600x1200x24 -nolisten tcp 5>"$work/display" >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  local display=
  read -r -t 20 display <"$work/display" || true
  [ -n "$display" ] || { echo "$name: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=:$display
  eval "$(dbus-daemon --session --fork --print-address=1 --print-pid=1 | {
    read -r address; read -r pid; echo "export DBUS_SESSION_BUS_ADDRESS='$address'; pids+=($pid)"; })"
}

bench_end() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [ "$bench_keep" = 1 ]; then echo "output kept in $work"; else rm -rf "$work"; fi
}

bench_busy() {
  [ -n "$1" ] || return 0
  local core
  for core in $(python3 -c "
import sys
out = []
for part in sys.argv[1].split(','):
    a, _, b = part.partition('-')
    out += range(int(a), int(b or a) + 1)
print(*out)" "$1"); do
    taskset -c "$core" sh -c 'while :; do :; done' &
    pids+=($!)
  done
  sleep 3
}
