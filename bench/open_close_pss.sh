#!/usr/bin/env bash
# Memory per opened file: opens files one after another into one window of the built program and
# closes each again with Ctrl+W, and reads the PSS of the program and of every process it started
# (the WebKit processes) after the first batch and every batch after it. A page the program keeps
# after its tab closed shows as web process PSS that grows with the count.
#
#   bench/open_close_pss.sh [files] [batch]     (200 and 20 by default)
#
# The window holds a first file throughout; each other file is handed to the running program the
# way a second launch hands it over (org.gtk.Application.Open on the session bus, without the
# second launch's own start-up), its editor waited for, then closed with Ctrl+W. Memory is read
# 5 s after a batch's last close (OPEN_CLOSE_SETTLE_S), from /proc/PID/smaps_rollup of every
# process under the program. Runs on its own Xvfb display with its own HOME and XDG folders;
# needs xdotool and dbus-run-session. $PENVARRO_BIN overrides the build
# tree's binary; OPEN_CLOSE_VIA=companion opens each file with the companion command
# (build/tools/penvarro/penvarro FILE, through the program's command-line socket) instead of
# the bus; OPEN_CLOSE_LATE_S (30) reads the memory once more that long after the last batch;
# OPEN_CLOSE_KEEP=1 keeps the program's log and the web processes' smaps of every reading;
# OPEN_CLOSE_TABS=1 leaves every file open in its tab (the rows then give the memory of that
# many open tabs).
# The waits are conditions evaluated later, hence in single quotes.
# shellcheck disable=SC2016,SC2034
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
files=${1:-200}
batch=${2:-20}
settle=${OPEN_CLOSE_SETTLE_S:-5}
bin=${PENVARRO_BIN:-$root/build/src/app/penvarro}
companion=${PENVARRO_COMPANION:-$root/build/tools/penvarro/penvarro}
via=${OPEN_CLOSE_VIA:-bus}

if [ -z "${OPEN_CLOSE_INNER:-}" ]; then
    display=:$((80 + RANDOM % 9))
    Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    trap 'kill $xvfb 2>/dev/null' EXIT
    for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.2; done
    DISPLAY=$display OPEN_CLOSE_INNER=1 dbus-run-session -- "$0" "$files" "$batch"
    exit $?
fi

# Not under /var/tmp: the web process sandbox cannot place its folders there.
dir=$(mktemp -d /tmp/penvarro-openclose.XXXXXX)
mkdir -p "$dir/home/config" "$dir/notes" "$dir/data" "$dir/state" "$dir/config" "$dir/cache"
env=(HOME="$dir/home" XDG_DATA_HOME="$dir/data" XDG_STATE_HOME="$dir/state"
    XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache" PENVARRO_HOME="$dir/home"
    PENVARRO_SOCKET="$dir/cli.sock" GDK_BACKEND=x11 GTK_A11Y=none NO_AT_BRIDGE=1 G_MESSAGES_DEBUG=all)
log=$dir/run.log
pid=
finish() {
    [ -n "$pid" ] && kill -9 -- -"$pid" 2>/dev/null
    if [ "${OPEN_CLOSE_KEEP:-}" = 1 ]; then echo "log and smaps kept in $dir"; else rm -rf "$dir"; fi
}
trap finish EXIT

# Some Markdown of a few kilobytes, different in each file.
for i in $(seq 0 "$files"); do
    {
        printf '# File %d\n\n' "$i"
        for p in $(seq 12); do
            printf 'Paragraph %d of file %d: some *emphasis*, a [link](https://example.invalid/%d) and `code`.\n' "$p" "$i" "$p"
            printf -- '- an item\n- another item with **strong** text\n\n'
        done
    } >"$dir/notes/file$i.md"
done

# shellcheck source=bench/waitfor.sh
. "$root/bench/waitfor.sh"
focused() { grep -c 'Editor took the keyboard focus' "$log"; }
closed() { grep -c '\[Registry\] Unregistered' "$log"; }

# Every process under $1, itself included.
tree() {
    local parent=$1
    echo "$parent"
    for child in $(ps -o pid= --ppid "$parent"); do tree "$child"; done
}

# PSS in MiB: the main process, the web processes, the others, all; then the RSS of them all,
# summed as a process monitor sums a tree (one line). With
# OPEN_CLOSE_KEEP=1 the web processes' smaps are kept too, named after $1 (the files so far).
memory() {
    local main=0 web=0 other=0 rss=0 kib name
    for member in $(tree "$pid"); do
        kib=$(awk '/^Rss:/ {print $2}' "/proc/$member/smaps_rollup" 2>/dev/null)
        [ -n "$kib" ] && rss=$((rss + kib))
        kib=$(awk '/^Pss:/ {print $2}' "/proc/$member/smaps_rollup" 2>/dev/null)
        [ -n "$kib" ] || continue
        name=$(cat "/proc/$member/comm" 2>/dev/null)
        if [ "$member" = "$pid" ]; then
            main=$((main + kib))
        elif [ "$name" = WebKitWebProces ] || [ "$name" = WebKitWebProcess ]; then
            web=$((web + kib))
            [ "${OPEN_CLOSE_KEEP:-}" = 1 ] && cp "/proc/$member/smaps" "$dir/smaps-web-$member-$1" 2>/dev/null
        else
            other=$((other + kib))
        fi
    done
    local webCount
    webCount=$(for member in $(tree "$pid"); do cat "/proc/$member/comm" 2>/dev/null; done | grep -c '^WebKitWebProces')
    echo "$((main / 1024)) $((web / 1024)) $webCount $((other / 1024)) $(((main + web + other) / 1024)) $((rss / 1024))"
}

env "${env[@]}" setsid "$bin" "$dir/notes/file0.md" >"$log" 2>&1 &
pid=$!
if ! waitfor '[ "$(focused)" -ge 1 ]' 90; then
    echo "open-close: the program never took the keyboard" >&2
    exit 1
fi
window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1)
opened_label="files opened and closed"
[ "${OPEN_CLOSE_TABS:-}" = 1 ] && opened_label="files opened (kept open in tabs)"
echo "| $opened_label | main PSS (MiB) | web process PSS (MiB) | web processes | other PSS (MiB) | total (MiB) | tree RSS (MiB) | 1-min load |"
echo "|---|---|---|---|---|---|---|---|"
read -r m w c o t r <<<"$(sleep "$settle"; memory 0)"
echo "| 0 | $m | $w | $c | $o | $t | $r | $(cut -d' ' -f1 /proc/loadavg) |"
first=
for i in $(seq "$files"); do
    before=$(focused)
    if [ "$via" = companion ]; then
        opened() { env "${env[@]}" timeout 60 "$companion" "$dir/notes/file$i.md" >/dev/null; }
    else
        opened() {
            timeout 60 gdbus call --session --dest com.penvarro.app --object-path /com/penvarro/app \
                --method org.gtk.Application.Open "['file://$dir/notes/file$i.md']" '' '{}' >/dev/null
        }
    fi
    if ! opened; then
        echo "open-close: the request that opens file $i failed" >&2
        exit 1
    fi
    if ! waitfor '[ "$(focused)" -gt "$before" ]' 60; then
        echo "open-close: file $i never took the keyboard" >&2
        exit 1
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "open-close: the program ended at file $i" >&2
        exit 1
    fi
    # The program lets go of file i's document once its tab has closed (with OPEN_CLOSE_TABS=1
    # the tab stays: the memory of that many open tabs).
    if [ "${OPEN_CLOSE_TABS:-}" != 1 ]; then
        before=$(closed)
        xdotool windowfocus "$window" key ctrl+w
        if ! waitfor '[ "$(closed)" -gt "$before" ]' 60; then
            echo "open-close: file $i's tab did not close" >&2
            exit 1
        fi
    fi
    if [ $((i % batch)) -eq 0 ] || [ "$i" -eq "$files" ]; then
        read -r m w c o t r <<<"$(sleep "$settle"; memory "$i")"
        echo "| $i | $m | $w | $c | $o | $t | $r | $(cut -d' ' -f1 /proc/loadavg) |"
        if [ -z "$first" ]; then
            first=$w firstTotal=$t firstRSS=$r firstAt=$i
        fi
    fi
done
if ! kill -0 "$pid" 2>/dev/null; then
    echo "open-close: the program ended" >&2
    exit 1
fi
lastTotal=$t lastRSS=$r
# Once more after a longer rest: memory the web process gives back late is not kept.
if [ "${OPEN_CLOSE_LATE_S:-30}" -gt 0 ]; then
    read -r m w c o t r <<<"$(sleep "${OPEN_CLOSE_LATE_S:-30}"; memory late)"
    echo "| $files, ${OPEN_CLOSE_LATE_S:-30} s later | $m | $w | $c | $o | $t | $r | $(cut -d' ' -f1 /proc/loadavg) |"
fi
echo "web process PSS after $files against after the first $batch: $(awk -v a="$w" -v b="$first" 'BEGIN { printf "%.2f×", a / b }')"
if [ "$files" -gt "$firstAt" ]; then
    echo "growth a file from file $firstAt to file $files: PSS $(awk -v a="$lastTotal" -v b="$firstTotal" -v n=$((files - firstAt)) \
        'BEGIN { printf "%.2f", (a - b) / n }') MiB, tree RSS $(awk -v a="$lastRSS" -v b="$firstRSS" -v n=$((files - firstAt)) \
        'BEGIN { printf "%.2f", (a - b) / n }') MiB"
fi
echo "load: $(uptime)"
