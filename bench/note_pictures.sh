#!/usr/bin/env bash
# How long a normal note's pictures take to appear in the built program: a note holding a
# screenshot (PNG, 1600 × 1000), a photo (JPEG, 4000 × 3000), a drawing (SVG) and an animated GIF
# is opened on a fresh PENVARRO_HOME, and penvarro-picture-clock times from the launch until
# every picture's marker colour is on screen. The control is the same note whose pictures are
# 16 × 16 (the launch and the page without the pictures' cost); runs alternate between the two.
# Prints each run, the medians and their difference.
# Usage: bench/note_pictures.sh [build folder] [runs]
set -euo pipefail
if [ -z "${PENVARRO_PICTURES_BENCH_INNER:-}" ]; then
  export PENVARRO_PICTURES_BENCH_INNER=1
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1400x2600x24" bash "$0" "$@"
fi
build=${1:-build}
runs=${2:-5}
app=$build/src/app/penvarro
clock=$build/bench/app/penvarro-picture-clock
fixtures=$build/bench/app/penvarro-picture-fixtures
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/notes"
"$fixtures" "$work/notes"
for kind in note control; do
  prefix=""
  [ "$kind" = control ] && prefix="small-"
  printf '# A trip\n\nThe map:\n\n![](%sshot.png)\n\nThe view:\n\n![](%sphoto.jpg)\n\nThe plan:\n\n![](%sdrawing.svg)\n\nThe walk:\n\n![](%smoving.gif)\n' \
    "$prefix" "$prefix" "$prefix" "$prefix" > "$work/notes/$kind.md"
done
declare -A times=([note]="" [control]="")
for run in $(seq "$runs"); do
  for kind in note control; do
    rm -rf "$work/home"
    mkdir -p "$work/home"
    result=$(PENVARRO_HOME=$work/home PENVARRO_SOCKET=$work/cli.sock \
      "$clock" --log "$work/$kind-$run.log" E0157A 15A0E0 2FD02F 7030C0 -- "$app" "$work/notes/$kind.md" || true)
    ms=$(printf '%s\n' "$result" | sed -n 's/^pictures_ms=//p')
    if [ -z "$ms" ]; then
      printf 'run %s, %s: %s\n' "$run" "$kind" "$(printf '%s' "$result" | tr '\n' ' ')" >&2
      tail -20 "$work/$kind-$run.log" >&2
      continue
    fi
    echo "run $run, $kind: pictures on screen after $ms ms"
    times[$kind]+="$ms "
  done
done
median() { printf '%s\n' $1 | sort -n | awk '{a[NR]=$1} END {if (NR) print a[int((NR+1)/2)]}'; }
note=$(median "${times[note]}")
control=$(median "${times[control]}")
[ -n "$note" ] && [ -n "$control" ] || exit 1
echo "launch to every picture on screen (ms), median: note $note, control $control, the pictures' cost $((note - control))"
