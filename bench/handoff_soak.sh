#!/usr/bin/env bash
# Open-and-type cycles through the built program on its own Xvfb display: each cycle opens the
# next file as a new tab (a second `penvarro FILE`, handed over), types Ctrl+End and 37
# characters (10 ms a key) HANDOFF_SOAK_DELAY_MS after the window's title names the file, saves
# with Ctrl+S, waits up to a minute for the file to hold every key and closes the tab with
# Ctrl+W. Prints how many cycles' saves missed keys (and of them, how many had every key in the
# file once the tab closed) and how many keys
# were lost or typed out of place, and how often the program took an editor page as hung and as
# answering again, with the load of the machine.
#
# Usage: bench/handoff_soak.sh [cycles]   (100 by default; with HANDOFF_SOAK_MINUTES, as many
# as fit in that time, up to that many)
# Environment: PENVARRO_BUILD_DIR (build; absolute, or relative to the calling folder or the
# checkout), PENVARRO_APP (a program to run instead of the build's), HANDOFF_SOAK_DELAY_MS (500),
# HANDOFF_SOAK_BUSY (cores to load, e.g. "0-7"; none by default), HANDOFF_SOAK_MINUTES (no
# limit by default), HANDOFF_SOAK_KEEP=1 keeps the program's log.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."
cycles=${1:-100}
build=${PENVARRO_BUILD_DIR:-build}
if [ "${build#/}" = "$build" ]; then
  if [ -n "${PENVARRO_BUILD_DIR:-}" ] && [ -d "$caller/$build" ]; then build=$caller/$build; else build=$PWD/$build; fi
fi
app=${PENVARRO_APP:-$build/src/app/penvarro}
[ -x "$app" ] || { echo "handoff-soak: no program at $app" >&2; exit 1; }

. bench/session.sh
bench_session handoff-soak "${HANDOFF_SOAK_KEEP:-}"
bench_busy "${HANDOFF_SOAK_BUSY:-}"

profile=$work/profile
mkdir -p "$profile"/{config,data,state,cache,files}
export HOME=$profile XDG_CONFIG_HOME=$profile/config XDG_DATA_HOME=$profile/data XDG_STATE_HOME=$profile/state \
  XDG_CACHE_HOME=$profile/cache PENVARRO_HOME=$profile/penvarro PENVARRO_SOCKET=$profile/cli.sock \
  PENVARRO_STALLS=1 PENVARRO_LOG_PRIVATE=1 G_MESSAGES_DEBUG=all GDK_BACKEND=x11 GTK_A11Y=none NO_AT_BRIDGE=1

python3 - "$app" "$profile" "$cycles" "${HANDOFF_SOAK_DELAY_MS:-500}" "${HANDOFF_SOAK_MINUTES:-0}" <<'PY'
import os, statistics, subprocess, sys, time

app, profile, cycles, delay_ms = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
minutes = float(sys.argv[5])
files = os.path.join(profile, "files")
log_path = os.path.join(profile, "program.log")
typed = " soak typing, ten ms a key, in place."
assert len(typed) == 37

def text_of(i):
    # Some 30 kB of Markdown, as a note of a few pages.
    lines = ["# Note %d" % i, ""]
    while sum(len(l) + 1 for l in lines) < 30000:
        lines.append("A line of the note %d, long enough to wrap on a narrow window, number %d." % (i, len(lines)))
    return "\n".join(lines) + "\n"

def log():
    with open(log_path, errors="replace") as f:
        return f.read()

def wait(predicate, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if predicate():
            return True
        time.sleep(0.02)
    return predicate()

def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout.strip()

start = os.path.join(files, "start.md")
with open(start, "w") as f:
    f.write("# Start\n")
program = subprocess.Popen([app, start], stdout=open(log_path, "w"), stderr=subprocess.STDOUT)
try:
    if not wait(lambda: "Editor took the keyboard focus" in log(), 120):
        sys.exit("handoff-soak: the program's editor never took the keyboard")
    window = ""
    wait(lambda: bool(xdotool("search", "--onlyvisible", "--name", "start.md")), 60)
    window = xdotool("search", "--onlyvisible", "--name", "start.md").split("\n")[0]
    xdotool("windowfocus", window)
    lost_cycles, lost_keys, misplaced, failed, late_cycles = 0, 0, 0, 0, 0
    save_ms = []
    began_soak = time.time()
    done = 0
    for i in range(1, cycles + 1):
        if minutes > 0 and time.time() - began_soak >= minutes * 60:
            break
        done = i
        path = os.path.join(files, "soak-%03d.md" % i)
        original = text_of(i)
        with open(path, "w") as f:
            f.write(original)
        subprocess.run([app, path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        name = os.path.basename(path)
        if not wait(lambda: name in xdotool("getwindowname", window), 60):
            failed += 1
            print("cycle %d: the window never named %s" % (i, name), file=sys.stderr)
            continue
        time.sleep(delay_ms / 1000)
        xdotool("key", "--delay", "10", "ctrl+End")
        xdotool("type", "--delay", "10", typed)
        began = time.time()
        xdotool("key", "ctrl+s")
        expected = original + typed
        def saved():
            with open(path) as f:
                return f.read()
        # An automatic save can write part of the keys first; the Ctrl+S save must bring them
        # all, however slow the machine makes it (no second Ctrl+S: that would hide a first save
        # that ran ahead of keys typed before it).
        wait(lambda: saved() == expected, 60)
        now = saved()
        save_ms.append((time.time() - began) * 1000)
        if now != expected:
            kept = len(now) - len(original)
            missing = max(0, len(typed) - kept)
            lost_cycles += 1
            lost_keys += missing
            if missing == 0 or not now.endswith(typed[len(typed) - min(len(typed), 5):]):
                misplaced += 1
            print("cycle %d: %d of %d characters kept%s" % (i, kept, len(typed), "" if now.startswith(original) else ", not at the end"))
        xdotool("key", "ctrl+w")
        wait(lambda: name not in xdotool("getwindowname", window), 30)
        if now != expected:
            # Keys still on their way when the save was read are not lost if the close saved them.
            wait(lambda: saved() == expected, 30)
            if saved() == expected:
                late_cycles += 1
                print("cycle %d: the rest arrived after the save was read, saved by the close" % i)
    print("%d cycles in %.1f min (open as a tab, type 38 keys %d ms after the title, Ctrl+S, Ctrl+W): %d cycles missing keys at the save, "
          "%d keys missing, %d out of place, %d cycles failed; save %.0f ms median, %.0f ms max"
          % (done, (time.time() - began_soak) / 60, delay_ms, lost_cycles, lost_keys, misplaced, failed,
             statistics.median(save_ms) if save_ms else -1, max(save_ms) if save_ms else -1))
    print("of the cycles missing keys, %d had every key in the file once the tab was closed (the keys were late, "
          "not lost)" % late_cycles)
    text = log()
    print("editor pages taken as hung: %d (\"The editor page stopped answering\"), answering again: %d; "
          "WebKit said a page took no input: %d"
          % (text.count("The editor page stopped answering"), text.count("The editor page answers again"),
             text.count("took no input for a while")))
finally:
    program.terminate()
    try:
        program.wait(10)
    except subprocess.TimeoutExpired:
        program.kill()
PY
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
