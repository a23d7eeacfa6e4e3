#!/usr/bin/env bash
# Keys typed fast, then Ctrl+S, into the built program (and GNOME Text Editor where installed)
# on one Xvfb display, with the cores given in KEY_BURST_BUSY taken by spinning processes: how
# long after the last key the saved file holds every key (median and max over the runs), and
# whether the window shows every key KEY_BURST_SHOT_MS after the last.
#
# Usage: bench/key_burst.sh [runs]   (5 by default)
# Environment: PENVARRO_BUILD_DIR (build; absolute, or relative to the calling folder or the
# checkout), KEY_BURST_KEYS (200), KEY_BURST_INTERVAL_MS (12), KEY_BURST_SHOT_MS (250),
# KEY_BURST_BUSY (cores to load, e.g. "2-7"; none by default), KEY_BURST_PEERS ("penvarro gnome"),
# KEY_BURST_KEEP=1 keeps each run's program output (the stall watchdog is on).
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."
runs=${1:-5}
build=${PENVARRO_BUILD_DIR:-build}
if [ "${build#/}" = "$build" ]; then
  if [ -n "${PENVARRO_BUILD_DIR:-}" ] && [ -d "$caller/$build" ]; then build=$caller/$build; else build=$PWD/$build; fi
fi
keys=${KEY_BURST_KEYS:-200}
interval=${KEY_BURST_INTERVAL_MS:-12}
shot=${KEY_BURST_SHOT_MS:-250}
peers=${KEY_BURST_PEERS:-penvarro gnome}
app=$build/src/app/penvarro
probe=$build/bench/app/penvarro-key-burst
if [ ! -x "$probe" ] || [ bench/app/key_burst.cpp -nt "$probe" ]; then
  probe=$build/bench-app/penvarro-key-burst
  mkdir -p "$(dirname "$probe")"
  c++ -std=c++20 -O2 -Wall -Wextra -o "$probe" bench/app/key_burst.cpp -lX11 -lXtst
fi
command -v gnome-text-editor >/dev/null || peers=${peers//gnome/}

. bench/session.sh
bench_session key-burst "${KEY_BURST_KEEP:-}"

# The machine made busy: one spinning process on each core named.
bench_busy "${KEY_BURST_BUSY:-}"

# run NAME N: one launch, one burst; its figures in $work/NAME-N.
run() {
  local name=$1 n=$2 profile=$work/profile-$1-$2
  mkdir -p "$profile"/{config,data,state,cache}
  local doc=$profile/note.md
  printf '# Burst\n\n' >"$doc"
  local env=(env HOME="$profile" XDG_CONFIG_HOME="$profile/config" XDG_DATA_HOME="$profile/data"
    XDG_STATE_HOME="$profile/state" XDG_CACHE_HOME="$profile/cache")
  local log=$work/$name-$n.log
  if [ "$name" = penvarro ]; then
    "${env[@]}" PENVARRO_HOME="$profile/penvarro" PENVARRO_STALLS=1 G_MESSAGES_DEBUG=com.penvarro.editor \
      "$app" "$doc" >"$log" 2>&1 &
  else
    "${env[@]}" gnome-text-editor --standalone "$doc" >"$log" 2>&1 &
  fi
  local pid=$!
  local ready=0
  for _ in $(seq 600); do
    if [ "$name" = penvarro ]; then
      grep -q "Editor took the keyboard focus" "$log" && ready=1
    else
      xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1 && ready=1
    fi
    [ $ready = 1 ] && break
    sleep 0.1
  done
  sleep 1.5
  local window
  window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1 || true)
  if [ $ready = 1 ] && [ -n "$window" ]; then
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    # The caret to the end of the text.
    xdotool key ctrl+End
    sleep 0.5
    "$probe" --keys "$keys" --interval-ms "$interval" --shot-ms "$shot" "$doc" >"$work/$name-$n" 2>>"$log" || true
  else
    echo "error=no window" >"$work/$name-$n"
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [ "${KEY_BURST_KEEP:-}" = 1 ] || rm -rf "$profile"
}

for n in $(seq "$runs"); do
  for name in $peers; do run "$name" "$n"; done
done

python3 - "$work" "$runs" "$peers" "$keys" "$interval" "$shot" <<'PY'
import os, statistics, sys
work, runs, peers, keys, interval, shot = sys.argv[1], int(sys.argv[2]), sys.argv[3].split(), sys.argv[4], sys.argv[5], sys.argv[6]
print("%s keys at %s ms, then Ctrl+S; %d runs each" % (keys, interval, runs))
for name in peers:
    disk, complete, errors = [], 0, 0
    for n in range(1, runs + 1):
        figures = {}
        try:
            for line in open(os.path.join(work, "%s-%d" % (name, n))):
                k, _, v = line.strip().partition("=")
                figures[k] = v
        except FileNotFoundError:
            pass
        if "disk_ms" not in figures or float(figures["disk_ms"]) < 0:
            errors += 1
            continue
        disk.append(float(figures["disk_ms"]))
        complete += int(figures.get("screen_complete", "0"))
    if disk:
        print("%-9s last key -> file on disk: median %.0f ms, max %.0f ms; every key on screen %s ms after the last: %d of %d runs%s"
              % (name, statistics.median(disk), max(disk), shot, complete, len(disk), "; %d runs failed" % errors if errors else ""))
    else:
        print("%-9s no run finished" % name)
PY
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
