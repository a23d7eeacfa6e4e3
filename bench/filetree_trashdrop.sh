#!/usr/bin/env bash
# Reference times for filetree_trashdrop/: `gio trash` of 1,000 files and `cp -a` of a
# 10,000-file, 1 GB folder, on the build tree's file system, then the benchmarks themselves.
# Targets: Trash1000 within 2x gio trash, DropCopy1GB within 1.5x cp -a, and the main loop never
# busy for more than 16 ms at a time (the longest_main_busy_ms counter).
# Usage: bench/filetree_trashdrop.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
bench="$build/bench/penvarro_bench"
if [[ ! -x $bench ]]; then
    echo "build the target penvarro_bench first" >&2
    exit 1
fi
work=$(realpath "$build/bench")/trashdrop-bench
rm -rf "$work" && mkdir -p "$work/items" "$work/home" "$work/src"
trap 'rm -rf "$work"' EXIT

seconds() { local s e; s=$(date +%s.%N); "$@"; e=$(date +%s.%N); echo "$e - $s" | bc; }

for i in $(seq 0 999); do echo "note $i" > "$work/items/note $i.md"; done
# One gio call for the whole selection, its own Trash in the scratch home (same file system).
gio_time=$(seconds env XDG_DATA_HOME="$work/home" gio trash "$work/items/"*)
echo "trash 1000 files: gio trash ${gio_time}s"

# 100 folders x 100 files of 100 KiB = 10,000 files, ~1 GB.
for i in $(seq 0 99); do
    mkdir -p "$work/src/d$i"
    head -c $((100 * 1024 * 100)) /dev/urandom > "$work/blob"
    split -b $((100 * 1024)) -d -a 3 "$work/blob" "$work/src/d$i/f"
done
rm -f "$work/blob"
sync
cp_time=$(seconds cp -a "$work/src" "$work/cp-copy")
echo "copy 10,000 files / 1 GB: cp -a ${cp_time}s"
rm -rf "$work/cp-copy" "$work/src"

"$bench" --benchmark_filter=filetree_trashdrop/
