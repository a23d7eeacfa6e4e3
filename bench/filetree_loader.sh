#!/usr/bin/env bash
# Times a full expansion of a 100,000-file tree by the file-tree loader against `find` on the
# same tree, warm, in one run: the loader should stay within twice find's time.
#   bench/filetree_loader.sh [build-dir]
set -euo pipefail
build=${1:-build}
tree=$(mktemp -d "${TMPDIR:-/tmp}/penvarro-filetree-tree-XXXXXX")
wide=$(mktemp -d "${TMPDIR:-/tmp}/penvarro-filetree-wide-XXXXXX")
trap 'rm -rf "$tree" "$wide"' EXIT
export PENVARRO_BENCH_FILETREE_TREE=$tree
export PENVARRO_BENCH_FILETREE_WIDE=$wide
# The first run makes the trees and warms the cache.
"$build/bench/penvarro_bench" --benchmark_filter='filetree_loader/' --benchmark_min_time=0.01 >/dev/null
find "$tree" -type f -not -path '*/.*' >/dev/null
start=$(date +%s%N)
for _ in 1 2 3 4 5; do find "$tree" -type f -not -path '*/.*' >/dev/null; done
end=$(date +%s%N)
find_ms=$(( (end - start) / 5000000 ))
echo "find: ${find_ms} ms per walk ($(find "$tree" -type f -not -name '.*' | wc -l) files)"
# The loader must look at every entry (type, dates); find does too when asked for a time.
start=$(date +%s%N)
for _ in 1 2 3 4 5; do find "$tree" -not -path '*/.*' -printf '%T@\n' >/dev/null; done
end=$(date +%s%N)
echo "find with times: $(( (end - start) / 5000000 )) ms per walk"
"$build/bench/penvarro_bench" --benchmark_filter='filetree_loader/'
