#!/usr/bin/env bash
# What one typed key costs the processor: keys typed through the real window of the built
# program and of a bare GTK window with one WebKit text area (bench/app/floor.cpp, what any
# WebKitGTK editor pays here), run in turns on one Xvfb display. For each, the CPU time (user +
# system, from /proc) the main process and its WebKit web processes spend from the first key
# until 2.5 s after the last, divided by the keys typed. What the same stretch costs with no key
# typed (a caret blinking, drawn on the processor) is printed beside it, as CPU per second: it is
# not subtracted, as a caret does not blink while keys come.
#
# Usage: bench/key_cpu.sh [runs]   (5 by default)
# Environment: PENVARRO_BUILD_DIR (build; absolute, or relative to the calling folder or the
# checkout), PENVARRO_APP (another penvarro executable, e.g. an older build to compare), KEY_CPU_KEYS (200), KEY_CPU_INTERVAL_MS (12), KEY_CPU_BUSY (cores to load, e.g.
# "2-7"; none by default), KEY_CPU_PEERS ("penvarro floor"), KEY_CPU_KEEP=1 keeps each run's program output.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."
runs=${1:-5}
build=${PENVARRO_BUILD_DIR:-build}
if [ "${build#/}" = "$build" ]; then
  if [ -n "${PENVARRO_BUILD_DIR:-}" ] && [ -d "$caller/$build" ]; then build=$caller/$build; else build=$PWD/$build; fi
fi
keys=${KEY_CPU_KEYS:-200}
interval=${KEY_CPU_INTERVAL_MS:-12}
app=${PENVARRO_APP:-$build/src/app/penvarro}
[ -x "$app" ] || { echo "key-cpu: build $app first" >&2; exit 1; }
command -v xdotool >/dev/null || { echo "key-cpu: please install xdotool" >&2; exit 1; }

floor=$build/bench-app/penvarro-floor
floor_sources=(bench/app/floor.cpp src/platform/WebRenderingPolicy.cpp src/platform/gtk/GLRenderer.cpp)
if [ ! -x "$floor" ] || [ -n "$(find "${floor_sources[@]}" -newer "$floor")" ]; then
  mkdir -p "$(dirname "$floor")"
  # shellcheck disable=SC2046
  c++ -std=c++20 -O2 -Wall -Wextra -Isrc -o "$floor" "${floor_sources[@]}" \
    $(pkg-config --cflags --libs webkitgtk-6.0 gtk4 epoxy)
fi

. bench/session.sh
bench_session key-cpu "${KEY_CPU_KEEP:-}"
bench_busy "${KEY_CPU_BUSY:-}"

# cpu PID: "main web" CPU ticks of the program and of its WebKit web processes.
cpu() {
  python3 - "$1" <<'PY'
import os, sys
root = int(sys.argv[1])
def stat(pid):
    try:
        text = open("/proc/%d/stat" % pid).read()
    except OSError:
        return None
    fields = text[text.rindex(")") + 2:].split()
    return int(fields[1]), int(fields[11]) + int(fields[12])
parents = {}
for entry in os.listdir("/proc"):
    if entry.isdigit():
        s = stat(int(entry))
        if s: parents[int(entry)] = s[0]
def descendants(pid):
    out = []
    for child, parent in parents.items():
        if parent == pid:
            out.append(child)
            out += descendants(child)
    return out
main = (stat(root) or (0, 0))[1]
web = 0
for pid in descendants(root):
    try:
        name = open("/proc/%d/comm" % pid).read().strip()
    except OSError:
        continue
    if name.startswith("WebKitWebProces"):
        web += (stat(pid) or (0, 0))[1]
print(main, web)
PY
}

# The same letters for every program: a-j over and over, a space every tenth key.
text=$(python3 -c "
import sys
n = int(sys.argv[1])
print(''.join(' ' if i % 10 == 9 else 'abcdefghij'[i % 10] for i in range(n)), end='')" "$keys")
typing_s=$(python3 -c "print(round($keys * $interval / 1000 + 2.5, 2))")

# run NAME N: one launch; "idle_main idle_web typed_main typed_web" ticks in $work/NAME-N.
run() {
  local name=$1 n=$2 profile=$work/profile-$1-$2
  mkdir -p "$profile"/{config,data,state,cache}
  local doc=$profile/note.md
  printf '# Keys\n\n' >"$doc"
  local env=(env HOME="$profile" XDG_CONFIG_HOME="$profile/config" XDG_DATA_HOME="$profile/data"
    XDG_STATE_HOME="$profile/state" XDG_CACHE_HOME="$profile/cache")
  local log=$work/$name-$n.log ready
  if [ "$name" = penvarro ]; then
    "${env[@]}" PENVARRO_HOME="$profile/penvarro" G_MESSAGES_DEBUG=com.penvarro.editor "$app" "$doc" >"$log" 2>&1 &
    ready="Editor took the keyboard focus"
  else
    "${env[@]}" "$floor" "$doc" >"$log" 2>&1 &
    ready="Floor editor ready"
  fi
  local pid=$!
  for _ in $(seq 600); do
    grep -q "$ready" "$log" && break
    sleep 0.1
  done
  # The warm editors and whatever else launch starts settle first.
  sleep 6
  local window
  window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1 || true)
  if [ -z "$window" ] || ! grep -q "$ready" "$log"; then
    echo "error" >"$work/$name-$n"
  else
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    xdotool key ctrl+End
    sleep 1
    local a b c
    a=$(cpu "$pid")
    sleep "$typing_s"
    b=$(cpu "$pid")
    xdotool type --delay "$interval" "$text"
    sleep 2.5
    c=$(cpu "$pid")
    echo "$a $b $c" >"$work/$name-$n"
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [ "${KEY_CPU_KEEP:-}" = 1 ] || rm -rf "$profile"
}

for n in $(seq "$runs"); do
  for name in ${KEY_CPU_PEERS:-penvarro floor}; do run "$name" "$n"; done
done

python3 - "$work" "$runs" "$keys" "$interval" "$(getconf CLK_TCK)" "$typing_s" <<'PY'
import os, statistics, sys
work, runs, keys, interval, hz = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], int(sys.argv[5])
stretch = float(sys.argv[6])
print("%d keys at %s ms into the real window; CPU per key (ms), median of %d runs" % (keys, interval, runs))
per = {}
for name in ("penvarro", "floor"):
    mains, webs, idles = [], [], []
    for n in range(1, runs + 1):
        try:
            f = [int(x) for x in open(os.path.join(work, "%s-%d" % (name, n))).read().split()]
        except (OSError, ValueError):
            continue
        if len(f) != 6:
            continue
        a_main, a_web, b_main, b_web, c_main, c_web = f
        idles.append(((b_main - a_main) + (b_web - a_web)) * 1000.0 / hz / stretch)
        mains.append((c_main - b_main) * 1000.0 / hz / keys)
        webs.append((c_web - b_web) * 1000.0 / hz / keys)
    if not mains:
        print("%-9s no run finished" % name)
        continue
    main, web = statistics.median(mains), statistics.median(webs)
    per[name] = main + web
    print("%-9s main %5.1f  web %5.1f  both %5.1f   (runs: %s; idle, no key: %.0f ms CPU a second)" % (name, main, web, main + web,
          " ".join("%.1f" % (m + w) for m, w in zip(mains, webs)), statistics.median(idles)))
if "penvarro" in per and "floor" in per and per["floor"] > 0:
    print("penvarro / floor: %.2f" % (per["penvarro"] / per["floor"]))
PY
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
