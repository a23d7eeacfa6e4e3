#!/usr/bin/env bash
# Peak memory of the whole process tree per hostile PDF: opens each PDF that
# build/bench/penvarro_hostile_pdfs writes (control.pdf, two plain pages, first) in the built
# program, one program per file, and reads the peak resident memory of the program and of every
# process under it (the sum of their VmHWM, read every fifth of a second) until the program logs
# that the shown pages are drawn and the second page is drawn or refused, or the time is up. A
# decoder that ended is no longer in the tree, so the largest peak the program logged for one
# ("Decoder pdf ended: … peak N kB") is added: an upper bound, as it never ran beside the one
# that replaced it.
#
#   bench/hostile_pdf_memory.sh [seconds a file]     (60 by default)
#
# $PENVARRO_BIN overrides the build tree's binary (an earlier build measures the program before a
# change). A tree whose resident memory passes HOSTILE_PDF_CEILING_MIB (3072) is stopped there and
# reported as over it, so an earlier program cannot take the machine's memory. Runs on its own Xvfb
# display with its own HOME and XDG folders; needs dbus-run-session.
# The waits are conditions evaluated later, hence in single quotes.
# shellcheck disable=SC2016
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds=${1:-60}
bin=${PENVARRO_BIN:-$root/build/src/app/penvarro}
writer=$root/build/bench/penvarro_hostile_pdfs
ceiling=$((${HOSTILE_PDF_CEILING_MIB:-3072} * 1024))

if [ -z "${HOSTILE_PDF_INNER:-}" ]; then
    display=:$((90 + RANDOM % 9))
    Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    trap 'kill $xvfb 2>/dev/null' EXIT
    for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.2; done
    # The session bus and the desktop services it starts talk on standard error.
    DISPLAY=$display HOSTILE_PDF_INNER=1 dbus-run-session -- "$0" "$seconds" 2>/dev/null
    exit $?
fi

dir=$(mktemp -d /tmp/penvarro-hostilepdf.XXXXXX)
pid=
finish() {
    [ -n "$pid" ] && kill -9 -- -"$pid" 2>/dev/null
    rm -rf "$dir"
}
trap finish EXIT
"$writer" "$dir/pdfs" >/dev/null || exit 1

# shellcheck source=bench/waitfor.sh
. "$root/bench/waitfor.sh"

# "VmHWM VmRSS" summed in kB over $1 and every process under it.
tree_memory() {
    ps -e -o pid=,ppid= | awk -v top="$1" '
        { parent[$1] = $2 }
        END {
            for (p in parent) {
                q = p
                for (depth = 0; q > 1 && q != top && depth < 64; depth++) q = parent[q]
                if (q == top) print p
            }
        }' | while read -r member; do
        awk '/^VmHWM:/ {h = $2} /^VmRSS:/ {r = $2} END {print h + 0, r + 0}' "/proc/$member/status" 2>/dev/null
    done | awk '{h += $1; r += $2} END {print h + 0, r + 0}'
}

echo "| file | tree peak (MiB) | of it an ended decoder (MiB) | second page |"
echo "|---|---|---|---|"
for pdf in "$dir/pdfs/control.pdf" $(find "$dir/pdfs" -name '*.pdf' ! -name control.pdf | sort); do
    name=$(basename "$pdf")
    run=$dir/run-$name
    mkdir -p "$run/home" "$run/data" "$run/state" "$run/config" "$run/cache"
    log=$run/log
    env HOME="$run/home" XDG_DATA_HOME="$run/data" XDG_STATE_HOME="$run/state" XDG_CONFIG_HOME="$run/config" \
        XDG_CACHE_HOME="$run/cache" PENVARRO_HOME="$run/home" PENVARRO_SOCKET="$run/cli.sock" GDK_BACKEND=x11 \
        GTK_A11Y=none NO_AT_BRIDGE=1 G_MESSAGES_DEBUG=all PENVARRO_LOG_PRIVATE=1 \
        setsid "$bin" "$pdf" >"$log" 2>&1 &
    pid=$!
    peak=0
    over=
    sample() {
        local hwm rss
        read -r hwm rss <<<"$(tree_memory "$pid")"
        [ "$hwm" -gt "$peak" ] && peak=$hwm
        if [ "$rss" -gt "$ceiling" ]; then
            over=1
            return 0
        fi
        kill -0 "$pid" 2>/dev/null || return 0
        return 1
    }
    settled() {
        sample && return 0
        grep -q '\[PDFView\] Shown pages drawn' "$log" || return 1
        [ "$name" = control.pdf ] && return 0
        grep -q 'PDF page 2 not shown\|its pages with images are not rendered' "$log"
    }
    waitfor 'settled' "$seconds"
    # What the second page costs once it is asked for: a little longer.
    for _ in $(seq 10); do sample && break; sleep 0.2; done
    kill -9 -- -"$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=
    ended=$(grep -o 'Decoder pdf ended: .* peak [0-9]* kB' "$log" | grep -o '[0-9]* kB' | sort -n | tail -1 | cut -d' ' -f1)
    ended=${ended:-0}
    if grep -q 'PDF page 2 not shown' "$log"; then
        second=$(grep -o 'PDF page 2 not shown ([a-z ]*)' "$log" | head -1 | sed 's/PDF page 2 not shown //')
    elif grep -q 'its pages with images are not rendered' "$log"; then
        second="(refused by the image scan)"
    else
        second="no refusal logged"
    fi
    if [ -n "$over" ]; then
        echo "| $name | over $((ceiling / 1024)) (stopped) | $((ended / 1024)) | $second |"
    else
        echo "| $name | $(((peak + ended) / 1024)) | $((ended / 1024)) | $second |"
    fi
done
