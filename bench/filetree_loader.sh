#!/usr/bin/env bash
# Times a full expansion of a 100,000-file tree by the file-tree loader against `find` on the
# same tree, warm, in one run: the loader (ExpandAll100k, the program's path, folders read side
# by side) should stay within twice find's time. ExpandAll100kSequential and
# ExpandAll100kAsync read the folders one after another, for comparison.
#   bench/filetree_loader.sh [build-dir] [extra benchmark arguments...]
set -euo pipefail
build=${1:-build}
shift || true
tree=$(mktemp -d "${TMPDIR:-/tmp}/penvarro-filetree-tree-XXXXXX")
wide=$(mktemp -d "${TMPDIR:-/tmp}/penvarro-filetree-wide-XXXXXX")
trap 'rm -rf "$tree" "$wide"' EXIT
export PENVARRO_BENCH_FILETREE_TREE=$tree
export PENVARRO_BENCH_FILETREE_WIDE=$wide
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
# The first run makes the trees and warms the cache.
"$build/bench/penvarro_bench" --benchmark_filter='filetree_loader/' --benchmark_min_time=0.01 >/dev/null
find "$tree" -type f -not -path '*/.*' >/dev/null
start=$(date +%s%N)
for _ in 1 2 3 4 5; do find "$tree" -type f -not -path '*/.*' >/dev/null; done
end=$(date +%s%N)
find_us=$(( (end - start) / 5000 ))
echo "find: $(( find_us / 1000 )) ms per walk ($(find "$tree" -type f -not -name '.*' | wc -l) files)"
# The loader must look at every entry (type, dates); find does too when asked for a time.
start=$(date +%s%N)
for _ in 1 2 3 4 5; do find "$tree" -not -path '*/.*' -printf '%T@\n' >/dev/null; done
end=$(date +%s%N)
echo "find with times: $(( (end - start) / 5000000 )) ms per walk"
out=$(mktemp)
trap 'rm -rf "$tree" "$wide" "$out"' EXIT
"$build/bench/penvarro_bench" --benchmark_filter='filetree_loader/' "$@" | tee "$out"
# ExpandAll100k against find's walk: the best run, and the median when repeated.
awk -v find_us="$find_us" '
  function ms() { return ($3 == "ms") ? $2 : ($3 == "s" ? $2 * 1000 : $2 / 1000) }
  $1 == "filetree_loader/ExpandAll100k/real_time" { if (best == "" || ms() < best) best = ms() }
  $1 == "filetree_loader/ExpandAll100k/real_time_median" { median = ms() }
  END {
    if (best != "") printf "ExpandAll100k best: %.1f ms = %.2f x find (target <= 2)\n", best, best * 1000 / find_us
    if (median != "") printf "ExpandAll100k median: %.1f ms = %.2f x find\n", median, median * 1000 / find_us
  }
' "$out"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
