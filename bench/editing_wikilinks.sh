#!/usr/bin/env bash
# Times the wikilink walk of a 100,000-file tree against `find` on the same tree, warm, in one
# run: the index should stay within twice find's time.
#   bench/editing_wikilinks.sh [build-dir]
set -euo pipefail
build=${1:-build}
tree=$(mktemp -d "${TMPDIR:-/tmp}/penvarro-wikilink-tree-XXXXXX")
trap 'rm -rf "$tree"' EXIT
export PENVARRO_BENCH_WIKILINK_TREE=$tree
# The first run makes the tree and warms the cache.
"$build/bench/penvarro_bench" --benchmark_filter='editing_wikilinks/Index100k' >/dev/null
find "$tree" -type f -not -path '*/.*' >/dev/null
start=$(date +%s%N)
for _ in 1 2 3 4 5; do find "$tree" -type f -not -path '*/.*' >/dev/null; done
end=$(date +%s%N)
find_ms=$(( (end - start) / 5000000 ))
echo "find: ${find_ms} ms per walk ($(find "$tree" -type f -not -path '*/.*' | wc -l) files)"
"$build/bench/penvarro_bench" --benchmark_filter='editing_wikilinks/'
