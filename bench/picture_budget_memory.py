#!/usr/bin/env python3
"""Peak memory of the whole process tree (the program, its WebKit processes and every decoder it
starts, those that end included while they run) per note of many large pictures, beside a control
note of sixteen small ones: sixteen grey PNGs of 10000 x 9999 (pngs.md), eight 34-byte WebPs of
10000 x 10000 (webps.md), an animated WebP of sixteen such frames (animated.md), an AVIF of 4000 x
4000 (avif.md), an HTML block asking for one picture 48 times (once.md) and one making 48 different
pictures of it (many.md); then Export as PDF of four of the PNGs (export-pngs.md) and of the
WebPs (export-webps.md). The notes are what build/bench/penvarro_hostile_pictures writes. Each
note is opened in a program of its own on a fresh PENVARRO_HOME; the resident memory of every
process of the tree is summed every quarter second while the editor is paged down (so every
picture comes into view) until the program has settled (its decodes ended and nothing new for
five seconds) or `seconds` pass; an export runs through the save chooser (typed with xdotool) and
is measured until the PDF is written. The longest main-loop turn the stall watchdog logged after
the first window was drawn is given too. A tree over CEILING_MIB (default 3072) is stopped.

Usage: xvfb-run -a -s "-screen 0 1600x1200x24" dbus-run-session -- \\
           bench/picture_budget_memory.py [build folder] [seconds]
$PENVARRO_BIN overrides the program (an earlier build measures the program before a change).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

CEILING_KB = int(os.environ.get("CEILING_MIB", "3072")) * 1024


def tree_rss_kb(root):
    children = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            children.setdefault(ppid, []).append(int(pid))
        except (OSError, IndexError, ValueError):
            pass
    total, todo = 0, [root]
    while todo:
        pid = todo.pop()
        todo.extend(children.get(pid, []))
        try:
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def key(name):
    subprocess.run(["xdotool", "key", name], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def longest_stall(log):
    drawn = log.find("[Lifecycle] First window drawn")
    stalls = [int(m.group(1)) for m in re.finditer(r"Stall: ([0-9]+) ms", log[max(drawn, 0):])]
    return max(stalls, default=0)


def measure(app, work, note, seconds, export_to=None, to_the_end=False):
    home = tempfile.mkdtemp(dir=work)
    log_path = os.path.join(home, "log")
    env = dict(os.environ, HOME=home, PENVARRO_HOME=home, PENVARRO_SOCKET=os.path.join(home, "cli.sock"),
               XDG_DATA_HOME=os.path.join(home, "data"), XDG_STATE_HOME=os.path.join(home, "state"),
               XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_CACHE_HOME=os.path.join(home, "cache"),
               GDK_BACKEND="x11", GTK_A11Y="none", NO_AT_BRIDGE="1", G_MESSAGES_DEBUG="all",
               PENVARRO_LOG_PRIVATE="1", PENVARRO_STALLS="1")
    with open(log_path, "w") as log_file:
        program = subprocess.Popen([app, note], env=env, stdout=log_file, stderr=subprocess.STDOUT,
                                   start_new_session=True)
    peak, over, exported = 0, False, False
    end = time.monotonic() + seconds
    last_change, last_log = time.monotonic(), ""
    asked, focused_at = False, None
    while time.monotonic() < end and program.poll() is None:
        rss = tree_rss_kb(program.pid)
        peak = max(peak, rss)
        if rss > CEILING_KB:
            over = True
            break
        with open(log_path, errors="replace") as f:
            log = f.read()
        focused = "Editor took the keyboard focus" in log
        if focused and focused_at is None:
            focused_at = time.monotonic()
            if to_the_end:
                # A block's frame loads once it comes near the screen.
                time.sleep(1)
                key("ctrl+End")
        if export_to and focused and not asked:
            time.sleep(1)
            subprocess.run(["gdbus", "call", "--session", "--dest", "com.penvarro.app", "--object-path",
                            "/com/penvarro/app", "--method", "org.gtk.Actions.Activate", "exportPDF", "[]", "{}"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(2)
            key("ctrl+a")
            subprocess.run(["xdotool", "type", "--delay", "20", export_to])
            key("Return")
            asked = True
        elif focused and not export_to and not to_the_end and int(time.monotonic() * 4) % 4 == 0:
            key("Page_Down")
        if export_to and os.path.exists(export_to) and not exported:
            exported = True
            end = min(end, time.monotonic() + 3)
        if len(log) != len(last_log) and log.count("Picture decode") != last_log.count("Picture decode"):
            last_change = time.monotonic()
        last_log = log
        if not export_to and focused and time.monotonic() - focused_at > 15 and time.monotonic() - last_change > 5 \
                and log.count("Picture decode started") == log.count("Picture decode ended"):
            break
        time.sleep(0.25)
    alive = program.poll() is None
    with open(log_path, errors="replace") as f:
        log = f.read()
    try:
        os.killpg(program.pid, 9)
    except ProcessLookupError:
        pass
    program.wait()
    shutil.rmtree(home, ignore_errors=True)
    return {
        "peak": peak, "over": over, "alive": alive,
        "decodes": log.count("Picture decode ended: decoded"),
        "refused": log.count("Image placeholder for"),
        "at once": max((int(n) for n in re.findall(r"Picture decode started \(([0-9]+) running", log)), default=0),
        "left out": (re.search(r"PDF export left out ([0-9]+) pictures", log) or [None, "0"])[1],
        "exported": exported, "stall": longest_stall(log),
    }


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 120
    app = os.environ.get("PENVARRO_BIN", os.path.join(build, "src", "app", "penvarro"))
    writer = os.path.join(build, "bench", "penvarro_hostile_pictures")
    with tempfile.TemporaryDirectory(dir="/tmp") as work:
        notes = os.path.join(work, "notes")
        subprocess.run([writer, notes], check=True)
        print("| note | tree peak (MiB) | decoded | placeholders | decoders at once | longest turn (ms) |")
        print("|---|---|---|---|---|---|")
        for name in ("control", "pngs", "webps", "animated", "avif", "once", "many"):
            r = measure(app, work, os.path.join(notes, name + ".md"), seconds, to_the_end=name in ("once", "many"))
            peak = f"over {CEILING_KB // 1024} (stopped)" if r["over"] else f"{r['peak'] / 1024:.0f}"
            print(f"| {name}.md | {peak} | {r['decodes']} | {r['refused']} | {r['at once']} | {r['stall']} |"
                  + ("" if r["alive"] or r["over"] else " (program ended)"), flush=True)
        for name in ("control", "export-pngs", "export-webps"):
            pdf = os.path.join(work, name + ".pdf")
            r = measure(app, work, os.path.join(notes, name + ".md"), seconds, export_to=pdf)
            peak = f"over {CEILING_KB // 1024} (stopped)" if r["over"] else f"{r['peak'] / 1024:.0f}"
            state = f"PDF of {os.path.getsize(pdf) // 1024} KB" if r["exported"] else "no PDF"
            print(f"| export of {name}.md | {peak} | {r['decodes']} | left out {r['left out']}, {state} |"
                  f" {r['at once']} | {r['stall']} |", flush=True)


if __name__ == "__main__":
    main()
