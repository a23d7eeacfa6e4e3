#!/usr/bin/env python3
"""Peak memory of the whole process tree (the program, its WebKit and decoder processes) while a
note whose HTML block shows a 250-byte GIF of one 23000 x 23000 frame is open: as <img>, as a CSS
background-image, and as srcset / <picture> / SVG <image>; beside a control note of the same
shape whose GIF is 1 x 1. Then a GIF whose 23000 x 23000 frame a reading of its blocks misses (a
control extension that says 0 bytes, then a trailer that some decoders take as its data), in an
HTML block's <img> and as the note's own picture file, beside the same GIF with a 1 x 1 frame. Each note is opened on a fresh PENVARRO_HOME for `seconds` seconds while
the resident memory of every process of the tree is summed every 50 ms.

Usage: xvfb-run -a dbus-run-session -- bench/html_block_memory.py [build folder] [seconds]
"""
import base64
import os
import subprocess
import sys
import tempfile
import time


def gif(side, size=250):
    head = b"GIF89a\x01\x00\x01\x00\x00\x00\x00"
    frame = b"," + bytes(4) + side.to_bytes(2, "little") * 2 + b"\x00\x02\x01\x44\x00;"
    room = size - len(head) - len(frame) - 4
    return head + b"!\xfe" + bytes([room]) + b"x" * room + b"\x00" + frame


def hidden_frame_gif(side):
    return (b"GIF89a\x01\x00\x01\x00\x00\x00\x00" + b"\x21\xf9\x00" + b";\x00\x00\x00" + b"\x00" + b"," + bytes(4)
            + side.to_bytes(2, "little") * 2 + b"\x00\x02\x01\x44\x00;")


def note(form, picture):
    url = "data:image/gif;base64," + base64.b64encode(picture).decode()
    blocks = {
        "img": f'<div class="card">\n<img src="{url}" alt="a map" width="200">\n</div>',
        "background": f'<div class="card" style="width:200px;height:120px;background-image:url(\'{url}\')">\n</div>',
        "sources": f'<div class="card">\n<img srcset="{url} 1x" alt="" width="60">\n<picture><source srcset="{url}">'
        f'<img alt="" width="60"></picture>\n<svg width="60" height="60"><image href="{url}" width="60" height="60"/>'
        "</svg>\n</div>",
    }
    text = f"# A card\n\n{blocks[form]}\n<script>document.querySelector('.card').dataset.ran = '1'</script>\n\nAfter.\n\n"
    return text + "z" * max(0, 1079 - len(text) - 1) + "\n"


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


def peak_kb(app, path, seconds, work):
    home = tempfile.mkdtemp(dir=work)
    env = dict(os.environ, PENVARRO_HOME=home, PENVARRO_SOCKET=os.path.join(home, "cli.sock"), GDK_BACKEND="x11")
    program = subprocess.Popen([app, path], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    peak, end = 0, time.monotonic() + seconds
    while time.monotonic() < end and program.poll() is None:
        peak = max(peak, tree_rss_kb(program.pid))
        time.sleep(0.05)
    alive = program.poll() is None
    program.terminate()
    try:
        program.wait(10)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait()
    return peak, alive


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 15
    app = os.path.join(build, "src", "app", "penvarro")
    with tempfile.TemporaryDirectory() as work:
        for form in ("img", "background", "sources"):
            for label, side in (("control", 1), ("hostile", 23000)):
                path = os.path.join(work, f"{form}-{label}.md")
                with open(path, "w") as f:
                    f.write(note(form, gif(side)))
                peak, alive = peak_kb(app, path, seconds, work)
                print(f"{form:10} {label:8} peak {peak / 1024:7.0f} MiB{'' if alive else '  (program ended)'}")
        for form in ("img", "file"):
            for label, side in (("control", 1), ("hidden", 23000)):
                path = os.path.join(work, f"{form}-frame-{label}.md")
                with open(os.path.join(work, f"frame-{label}.gif"), "wb") as f:
                    f.write(hidden_frame_gif(side))
                with open(path, "w") as f:
                    f.write(note(form, hidden_frame_gif(side)) if form == "img" else f"# A map\n\n![](frame-{label}.gif)\n")
                peak, alive = peak_kb(app, path, seconds, work)
                print(f"{form + ' frame':10} {label:8} peak {peak / 1024:7.0f} MiB{'' if alive else '  (program ended)'}")


if __name__ == "__main__":
    main()
