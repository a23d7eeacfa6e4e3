#!/usr/bin/env bash
# Kills an editor at random moments after typing and counts whether the typed text survived:
# written to the file, or kept where the next start offers it back.
#
#   bench/crash_trials.sh [trials] [programs...]
#
# programs: "penvarro" (the build tree's binary, $PENVARRO_BIN to override) and/or "gte" (GNOME Text
# Editor, when installed), alternating in each round so both meet the same machine load. Each trial has
# its own HOME and XDG folders. Penvarro is relaunched after the kill without arguments: the trial counts
# as kept when its window comes back with the unsaved text (the log says so) or the file holds it. GNOME
# Text Editor counts as kept when the text is on disk or in its drafts.
#
# Runs on its own Xvfb display; needs xdotool and dbus-run-session. Prints one line per trial and a
# table at the end, with `uptime` beside it.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
trials=${1:-32}
shift || true
programs=("$@")
[ ${#programs[@]} -eq 0 ] && programs=(penvarro gte)
bin=${PENVARRO_BIN:-$root/build/src/app/penvarro}
delays=(1.5 2 2.5 3 3.5 4 4.5 5)

if [ -z "${CRASH_TRIALS_INNER:-}" ]; then
    display=:$((90 + RANDOM % 9))
    Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    trap 'kill $xvfb 2>/dev/null' EXIT
    for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.2; done
    DISPLAY=$display CRASH_TRIALS_INNER=1 dbus-run-session -- "$0" "$trials" "${programs[@]}"
    exit $?
fi

# Not under /var/tmp: the web process sandbox cannot place its folders there.
work=$(mktemp -d /tmp/penvarro-crash.XXXXXX)
declare -A kept total

# Waits up to $2 seconds for command $1 to succeed.
waitfor() {
    local deadline=$((SECONDS + $2))
    while [ $SECONDS -lt "$deadline" ]; do
        eval "$1" && return 0
        sleep 0.2
    done
    return 1
}

trial() {
    local program=$1 n=$2 delay=$3
    local dir="$work/$program-$n"
    mkdir -p "$dir/home/config" "$dir/notes" "$dir/data" "$dir/state" "$dir/config" "$dir/cache"
    printf '# Notes\n\nstart\n' >"$dir/notes/a.md"
    local marker="typed${n}x${RANDOM}"
    local env=(HOME="$dir/home" XDG_DATA_HOME="$dir/data" XDG_STATE_HOME="$dir/state"
        XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache" PENVARRO_HOME="$dir/home"
        PENVARRO_SOCKET="$dir/cli.sock" GDK_BACKEND=x11 GTK_A11Y=none NO_AT_BRIDGE=1 G_MESSAGES_DEBUG=all)
    local pid ready
    if [ "$program" = penvarro ]; then
        env "${env[@]}" setsid "$bin" "$dir/notes/a.md" >"$dir/run1.log" 2>&1 &
        pid=$!; disown
        ready="grep -q 'Editor took the keyboard focus' '$dir/run1.log'"
    else
        env "${env[@]}" setsid gnome-text-editor --standalone "$dir/notes/a.md" >"$dir/run1.log" 2>&1 &
        pid=$!; disown
        ready="xdotool search --onlyvisible --pid $pid >/dev/null 2>&1"
    fi
    if ! waitfor "$ready" 90; then
        echo "$program $n: never ready" >&2
        kill -9 -- -"$pid" 2>/dev/null
        return 2
    fi
    local window
    window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1)
    if [ "$program" = gte ] && [ -n "$window" ]; then
        # No window manager gives it the focus: click into its text.
        sleep 2
        eval "$(xdotool getwindowgeometry --shell "$window")"
        xdotool mousemove --window "$window" $((WIDTH / 2)) $((HEIGHT / 2)) click 1
    fi
    xdotool key --clearmodifiers ctrl+End
    xdotool type --delay 40 "$marker"
    sleep "$delay"
    kill -9 "$pid" 2>/dev/null
    sleep 0.5
    kill -9 -- -"$pid" 2>/dev/null

    local result=lost
    if grep -q "$marker" "$dir/notes/a.md"; then
        result=on-disk
    elif [ "$program" = penvarro ]; then
        env "${env[@]}" setsid "$bin" >"$dir/run2.log" 2>&1 &
        local again=$!; disown
        if waitfor "grep -q 'Restored unsaved text of a.md' '$dir/run2.log'" 90; then
            result=offered
        fi
        kill -9 -- -"$again" 2>/dev/null
    elif grep -rqs "$marker" "$dir/data" "$dir/state" "$dir/config" "$dir/cache" "$dir/home"; then
        result=draft
    fi
    echo "$program trial $n: killed ${delay}s after the last key: $result"
    total[$program]=$((${total[$program]:-0} + 1))
    [ "$result" != lost ] && kept[$program]=$((${kept[$program]:-0} + 1))
    [ "$result" = lost ] || rm -rf "$dir"
}

for n in $(seq "$trials"); do
    delay=${delays[$(((n - 1) % ${#delays[@]}))]}
    for program in "${programs[@]}"; do
        if [ "$program" = gte ] && ! command -v gnome-text-editor >/dev/null; then continue; fi
        trial "$program" "$n" "$delay"
    done
done

echo
echo "| program | trials | typed text kept or offered back |"
echo "|---|---|---|"
for program in "${programs[@]}"; do
    [ -n "${total[$program]:-}" ] && echo "| $program | ${total[$program]} | ${kept[$program]:-0} |"
done
echo "load: $(uptime)"
echo "lost trials kept in $work"
