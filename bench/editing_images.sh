#!/usr/bin/env bash
# Times the image reference scan against `grep -rlE` with the same pattern on the same
# 10,000-file tree, and storing a 20 MB image against `cp` plus fsync, warm, in one run.
#   bench/editing_images.sh [build-dir]
set -euo pipefail
build=${1:-build}
work=$(mktemp -d "${TMPDIR:-/tmp}/penvarro-image-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
export PENVARRO_BENCH_IMAGE_TREE=$work/tree PENVARRO_BENCH_STORE_DIR=$work/store
mkdir -p "$work/store"
# First run: makes the tree and warms the cache.
"$build/bench/penvarro_bench" --benchmark_filter='editing_images/Scan10kFiles' >/dev/null
pattern='!\[[^]]*\]\(([^[:space:])]+)([[:space:]]+"[^"]*")?([[:space:]]+=[0-9]*x[0-9]*)?\)'
ms() { date +%s%N; }
grep -rlE --include='*.md' "$pattern" "$work/tree" >/dev/null || true
start=$(ms)
for _ in 1 2 3 4 5; do grep -rlE --include='*.md' "$pattern" "$work/tree" >/dev/null || true; done
end=$(ms)
echo "grep -rlE: $(( (end - start) / 5000000 )) ms per scan"
head -c $((20 * 1024 * 1024)) /dev/urandom >"$work/source.png"
cat "$work/source.png" >/dev/null
start=$(ms)
for i in 1 2 3 4 5; do cp "$work/source.png" "$work/store/copy$i.png" && sync "$work/store/copy$i.png"; done
end=$(ms)
rm -f "$work"/store/copy*.png
echo "cp + fsync: $(( (end - start) / 5000000 )) ms per 20 MB copy"
"$build/bench/penvarro_bench" --benchmark_filter='editing_images/'
