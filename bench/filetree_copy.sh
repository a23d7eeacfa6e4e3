#!/usr/bin/env bash
# Times the program's copy and cross-device move of a 10,000-file, 1 GB tree against `cp -a`
# (and `cp -a` + `rm -r` for the move). Usage: bench/filetree_copy.sh [BUILD_DIR]
# The cross-device part needs /dev/shm on another file system with ~1 GB free; it is skipped
# otherwise.
set -euo pipefail
build=${1:-build}
tool="$build/bench/penvarro_filetree_copy"
if [[ ! -x $tool ]]; then
    echo "build the target penvarro_filetree_copy first" >&2
    exit 1
fi
work="$build/bench/copy-bench"
rm -rf "$work" && mkdir -p "$work/src"
# 100 folders × 100 files of 100 KiB = 10,000 files, ~1 GB.
for i in $(seq 0 99); do
    mkdir -p "$work/src/d$i"
    head -c $((100 * 1024 * 100)) /dev/urandom > "$work/blob"
    split -b $((100 * 1024)) -d -a 3 "$work/blob" "$work/src/d$i/f"
done
rm -f "$work/blob"
sync

seconds() { local s e; s=$(date +%s.%N); "$@"; e=$(date +%s.%N); echo "$e - $s" | bc; }

cp_time=$(seconds cp -a "$work/src" "$work/cp-copy")
ours_time=$(seconds "$tool" copy "$work/src" "$work/our-copy")
echo "copy, same file system: cp -a ${cp_time}s, ours ${ours_time}s"
rm -rf "$work/cp-copy" "$work/our-copy"

if [[ $(stat -c %d /dev/shm) != $(stat -c %d "$work") ]] && \
   (( $(df --output=avail -k /dev/shm | tail -1) > 1200000 )); then
    # Both sides start from a fresh copy of the tree, so both read it from the page cache.
    shm=$(mktemp -d /dev/shm/penvarro-copy-bench-XXXXXX)
    cp -a "$work/src" "$work/src2" && sync
    ours_move=$(seconds "$tool" move "$work/src2" "$shm/ours")
    rm -rf "$shm/ours"
    cp -a "$work/src" "$work/src2" && sync
    cp_move=$(seconds bash -c "cp -a '$work/src2' '$shm/cp' && rm -r '$work/src2'")
    echo "move across file systems: cp -a + rm -r ${cp_move}s, ours ${ours_move}s"
    rm -rf "$shm"
else
    echo "move across file systems: skipped (/dev/shm is not separate or too small)"
fi
rm -rf "$work"
