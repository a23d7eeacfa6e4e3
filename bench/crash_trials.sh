#!/usr/bin/env bash
# Kills an editor at random moments after typing and counts how many of the typed characters
# survived: written to the file, or kept where the next start offers them back.
#
#   bench/crash_trials.sh [trials] [programs...]
#
# programs: "penvarro" (the build tree's binary, $PENVARRO_BIN to override) and/or "gte" (GNOME Text
# Editor, when installed), alternating in each round so both meet the same machine load. The rounds
# run once per word of CRASH_TRIALS_LOADS ("idle busy" by default): "idle" leaves the machine as it
# is, "busy" keeps every core spinning (one `yes` per core) meanwhile. Each trial has its own HOME and
# XDG folders.
#
# Each trial types a random 20-character word at the end of the file's last line and sends SIGKILL
# 0.5 to 5 s after the last key. The keys are timed by bench/app/key_clock.cpp from their raw XInput 2
# events, as the X server sent them to every listener, and that tool sends the kill itself; so each
# key's margin is the time from its event to the kill. Penvarro is relaunched after the kill without
# arguments: its characters count as offered back when its window comes back with the unsaved text
# (the log says so), and as many as its unsaved-text entry holds; or as many as the file holds. GNOME
# Text Editor's count as kept as far as the file or its drafts hold them.
#
# A character kept means the word up to it is there: the count is the longest typed prefix found.
# A line per trial names the characters lost with their margins (one lost with 1 s or more of margin
# is what the table counts apart); for Penvarro also how long before the kill the program took each
# of them in from its page (its debug log), since under load a key can reach it well after the X
# server sent it, and the table counts apart those lost 1 s or more after that.
#
# Runs on its own Xvfb display; needs xdotool, dbus-run-session and the X and XInput libraries (for
# the key clock). Prints a table at the end, with the 1-minute load of each trial and `uptime`.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
trials=${1:-30}
shift || true
programs=("$@")
[ ${#programs[@]} -eq 0 ] && programs=(penvarro gte)
bin=${PENVARRO_BIN:-$root/build/src/app/penvarro}
read -r -a loads <<<"${CRASH_TRIALS_LOADS:-idle busy}"
delays=(0.5 1 1.5 2 2.5 3 3.5 4 4.5 5)
wordLength=20

if [ -z "${CRASH_TRIALS_INNER:-}" ]; then
    clock=$root/build/bench-app/penvarro-key-clock
    if [ ! -x "$clock" ] || [ "$root/bench/app/key_clock.cpp" -nt "$clock" ]; then
        mkdir -p "$(dirname "$clock")"
        c++ -std=c++20 -O2 -Wall -Wextra -o "$clock" "$root/bench/app/key_clock.cpp" -lX11 -lXi || exit 1
    fi
    display=:$((90 + RANDOM % 9))
    Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    trap 'kill $xvfb 2>/dev/null' EXIT
    for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.2; done
    DISPLAY=$display CRASH_TRIALS_INNER=1 CRASH_TRIALS_CLOCK=$clock dbus-run-session -- "$0" "$trials" "${programs[@]}"
    exit $?
fi
clock=$CRASH_TRIALS_CLOCK

# Not under /var/tmp: the web process sandbox cannot place its folders there.
work=$(mktemp -d /tmp/penvarro-crash.XXXXXX)
# Per program and load: trials, trials that kept every character, characters typed and kept,
# characters with 1 s or more of margin and those of them lost, the least and most 1-minute load.
declare -A trialsRun allKept typed keptChars safe safeLost loadMin loadMax lostShort lostReachedSafe
spinners=()
stopSpinners() {
    for pid in "${spinners[@]}"; do kill "$pid" 2>/dev/null; done
    spinners=()
}
trap stopSpinners EXIT

# shellcheck source=bench/waitfor.sh
. "$root/bench/waitfor.sh"

# The longest prefix of word $1 that follows "start" in any file under the folders given.
keptPrefix() {
    local word=$1 k
    shift
    for ((k = ${#word}; k > 0; k--)); do
        grep -rqsaF --exclude='*.log' "start${word:0:k}" "$@" && break
    done
    echo "$k"
}

# For each character from the $2-th of the word (0-based) on: how long before the kill the program
# took it in (its log's "Change set … taken in: text N units long" lines, written at debug level,
# against the kill's time of day from the key clock), or "never".
reachedMargins() {
    python3 - "$1/run1.log" "$1/keys" "$2" "$wordLength" "$baseUnits" <<'PY'
import re, sys
log, keys, kept, n, base = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
def ms(t):
    h, m, s = t.split(":")
    return (int(h) * 3600 + int(m) * 60 + float(s)) * 1000
killed = None
for line in open(keys):
    if line.startswith("killed_at "):
        killed = ms(line.split()[1])
times = []
for line in open(log, errors="replace"):
    m = re.search(r"(\d\d:\d\d:\d\d\.\d{3}): \[ModuleCore\] Change set -?\d+ taken in: text (\d+) units long", line)
    if m:
        times.append((ms(m.group(1)), int(m.group(2))))
out = []
for k in range(kept, n):
    t = next((t for t, length in times if length >= base + k + 1), None)
    out.append("never" if t is None or killed is None or t > killed else str(int(killed - t)))
print(" ".join(out))
PY
}

trial() {
    local program=$1 load=$2 n=$3 delay=$4
    local dir="$work/$program-$load-$n"
    mkdir -p "$dir/home/config" "$dir/notes" "$dir/data" "$dir/state" "$dir/config" "$dir/cache"
    # The word goes at the end of the last line, straight after "start".
    printf '# Notes\n\nstart' >"$dir/notes/a.md"
    baseUnits=14
    local word
    word=$(tr -dc 'a-z0-9' </dev/urandom | head -c "$wordLength")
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
        echo "$program $load $n: never ready" >&2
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
    local delayMs
    delayMs=$(awk -v d="$delay" 'BEGIN { printf "%d", d * 1000 }')
    "$clock" "$wordLength" "$delayMs" "$pid" >"$dir/keys" 2>"$dir/keys.err" &
    local clockPid=$!
    if ! waitfor "grep -q ready '$dir/keys'" 10; then
        echo "$program $load $n: the key clock did not start: $(cat "$dir/keys.err")" >&2
        kill "$clockPid" 2>/dev/null
        kill -9 -- -"$pid" 2>/dev/null
        return 2
    fi
    xdotool type --delay 40 "$word"
    local rowLoad
    wait "$clockPid"
    local clockStatus=$?
    rowLoad=$(cut -d' ' -f1 /proc/loadavg)
    sleep 0.5
    kill -9 -- -"$pid" 2>/dev/null
    kill -9 "$pid" 2>/dev/null
    if [ $clockStatus -ne 0 ]; then
        echo "$program $load $n: the key clock saw not every key: $(cat "$dir/keys.err")" >&2
        return 2
    fi

    local kept how=lost
    kept=$(keptPrefix "$word" "$dir/notes")
    [ "$kept" -gt 0 ] && how=on-disk
    if [ "$kept" -lt "$wordLength" ]; then
        local other
        if [ "$program" = penvarro ]; then
            other=$(keptPrefix "$word" "$dir/home" "$dir/data" "$dir/state" "$dir/config" "$dir/cache")
            if [ "$other" -gt "$kept" ]; then
                env "${env[@]}" setsid "$bin" >"$dir/run2.log" 2>&1 &
                local again=$!; disown
                if waitfor "grep -q 'Restored unsaved text of a.md' '$dir/run2.log'" 90; then
                    kept=$other how=offered
                else
                    how="$how (the next start offered nothing back, though $other were kept)"
                fi
                kill -9 -- -"$again" 2>/dev/null
            fi
        else
            other=$(keptPrefix "$word" "$dir/data" "$dir/state" "$dir/config" "$dir/cache" "$dir/home")
            [ "$other" -gt "$kept" ] && kept=$other how=draft
        fi
    fi

    # The margins of the lost characters (key k is the word's k-th character).
    local margins lostSafe=0 lostList=""
    mapfile -t margins < <(awk '/^key / { print $6 }' "$dir/keys")
    local k key="$program/$load"
    for ((k = kept; k < wordLength; k++)); do
        lostList+="${lostList:+ }${margins[$k]}"
        if [ "${margins[$k]}" -ge 1000 ]; then
            lostSafe=$((lostSafe + 1))
        else
            lostShort[$key]="${lostShort[$key]:-}${lostShort[$key]:+ }${margins[$k]}"
        fi
    done
    # Penvarro's lost characters also by when the program took them in.
    local reached="" reachedSafeLost=0
    if [ "$program" = penvarro ] && [ "$kept" -lt "$wordLength" ]; then
        reached=$(reachedMargins "$dir" "$kept")
        for m in $reached; do
            [ "$m" != never ] && [ "$m" -ge 1000 ] && reachedSafeLost=$((reachedSafeLost + 1))
        done
    fi
    lostReachedSafe[$key]=$((${lostReachedSafe[$key]:-0} + reachedSafeLost))
    local safeCount=0
    for ((k = 0; k < wordLength; k++)); do [ "${margins[$k]}" -ge 1000 ] && safeCount=$((safeCount + 1)); done

    printf '%s %s trial %d: load %s, killed %s ms after the last key: %d/%d kept (%s)%s%s\n' \
        "$program" "$load" "$n" "$rowLoad" "${margins[$((wordLength - 1))]}" "$kept" "$wordLength" "$how" \
        "${lostList:+; margins of the keys lost (ms): $lostList}${reached:+; taken in by the program (ms before the kill): $reached}" \
        "$([ $lostSafe -gt 0 ] && echo "; $lostSafe lost with 1 s or more of margin")"
    trialsRun[$key]=$((${trialsRun[$key]:-0} + 1))
    [ "$kept" -eq "$wordLength" ] && allKept[$key]=$((${allKept[$key]:-0} + 1))
    typed[$key]=$((${typed[$key]:-0} + wordLength))
    keptChars[$key]=$((${keptChars[$key]:-0} + kept))
    safe[$key]=$((${safe[$key]:-0} + safeCount))
    safeLost[$key]=$((${safeLost[$key]:-0} + lostSafe))
    if [ -z "${loadMin[$key]:-}" ] || awk -v a="$rowLoad" -v b="${loadMin[$key]}" 'BEGIN { exit !(a < b) }'; then
        loadMin[$key]=$rowLoad
    fi
    if [ -z "${loadMax[$key]:-}" ] || awk -v a="$rowLoad" -v b="${loadMax[$key]}" 'BEGIN { exit !(a > b) }'; then
        loadMax[$key]=$rowLoad
    fi
    # Penvarro's trials that lost a character with 1 s or more of margin stay, to be looked into.
    if [ $lostSafe -eq 0 ] || [ "$program" != penvarro ]; then rm -rf "$dir"; fi
}

uptimes=()
for load in "${loads[@]}"; do
    if [ "$load" = busy ]; then
        for _ in $(seq "$(nproc)"); do
            yes >/dev/null &
            spinners+=($!)
        done
    fi
    uptimes+=("$load, at the start: $(uptime)")
    for n in $(seq "$trials"); do
        delay=${delays[$(((n - 1) % ${#delays[@]}))]}
        for program in "${programs[@]}"; do
            if [ "$program" = gte ] && ! command -v gnome-text-editor >/dev/null; then continue; fi
            trial "$program" "$load" "$n" "$delay"
        done
    done
    uptimes+=("$load, at the end: $(uptime)")
    stopSpinners
done

echo
echo "| program | machine | trials | 1-min load | every character kept | characters kept | lost with ≥ 1 s margin | margins of the others lost (ms) | lost ≥ 1 s after the program took them in |"
echo "|---|---|---|---|---|---|---|---|---|"
for load in "${loads[@]}"; do
    for program in "${programs[@]}"; do
        key="$program/$load"
        [ -n "${trialsRun[$key]:-}" ] || continue
        short=$(printf '%s\n' "${lostShort[$key]:-}" | tr ' ' '\n' | sort -n | awk 'NF { a[++n] = $1 } END { if (n) printf "%d lost, %d–%d", n, a[1], a[n]; else printf "none" }')
        echo "| $program | $load | ${trialsRun[$key]} | ${loadMin[$key]}–${loadMax[$key]} | ${allKept[$key]:-0} | ${keptChars[$key]}/${typed[$key]} | ${safeLost[$key]}/${safe[$key]} | $short | $([ "$program" = penvarro ] && echo "${lostReachedSafe[$key]:-0}" || echo "not known") |"
    done
done
printf 'uptime %s\n' "${uptimes[@]}"
rmdir "$work" 2>/dev/null || echo "Penvarro's trials that lost a character with 1 s or more of margin kept in $work"
