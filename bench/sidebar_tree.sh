#!/usr/bin/env bash
# Times rooting the sidebar's tree at a 100,000-file folder until its first level is on screen
# (sidebar_tree/PinLarge) against `find -maxdepth 6` on the same tree, warm, in one run: the
# outline should stay within twice find's time, with no main-loop stall over 16 ms. The other
# sidebar_tree benchmarks run with it; the stalls of Expand10k and PinLarge are also given as a
# multiple of what a bare list pays on the same display: BareList10k (10,000 new rows) for
# Expand10k, BareFirstRows (the first 100 rows a new window draws) for PinLarge.
# Needs a display (run under xvfb-run).
#   bench/sidebar_tree.sh [build-dir] [extra benchmark arguments...]
set -euo pipefail
build=${1:-build}
shift || true
tree=$(mktemp -d "${TMPDIR:-/tmp}/penvarro-sidebar-tree-XXXXXX")
out=$(mktemp)
trap 'rm -rf "$tree" "$out"' EXIT
export PENVARRO_BENCH_SIDEBAR_TREE=$tree
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
# The first run makes the tree and warms the cache.
"$build/bench/penvarro_bench" --benchmark_filter='sidebar_tree/PinLarge' >/dev/null 2>&1
find "$tree/pinned" -maxdepth 6 >/dev/null
start=$(date +%s%N)
for _ in 1 2 3 4 5; do find "$tree/pinned" -maxdepth 6 >/dev/null; done
end=$(date +%s%N)
find_us=$(( (end - start) / 5000 ))
echo "find -maxdepth 6: $(( find_us / 1000 )).$(( find_us % 1000 / 100 )) ms per walk ($(find "$tree/pinned" -type f | wc -l) files)"
"$build/bench/penvarro_bench" --benchmark_filter='sidebar_tree/' "$@" 2>/dev/null | tee "$out"
awk -v find_us="$find_us" '
  function ms() { return ($3 == "ms") ? $2 : ($3 == "s" ? $2 * 1000 : $2 / 1000) }
  function counter(name,   i) { for (i = 1; i <= NF; ++i) if (index($i, name "=") == 1) return substr($i, length(name) + 2); return "" }
  function stall() { return counter("longest_stall_ms") }
  function median() { return counter("median_stall_ms") }
  $1 ~ /_(mean|median|stddev|cv)$/ { next }
  $1 ~ /^sidebar_tree\/PinLarge/ { if (best == "" || ms() < best) best = ms(); pin = stall(); pinMedian = median() }
  $1 ~ /^sidebar_tree\/Expand10k/ { expand = stall(); expandMedian = median() }
  $1 ~ /^sidebar_tree\/BareList10k/ { bare = stall(); bareMedian = median() }
  $1 ~ /^sidebar_tree\/BareFirstRows/ { first = stall(); firstMedian = median() }
  END {
    if (best != "") printf "PinLarge: %.1f ms = %.2f x find -maxdepth 6 (target <= 2)\n", best, best * 1000 / find_us
    if (bare != "" && bare > 0) {
      printf "bare list, 10,000 rows at once: longest stall %.1f ms\n", bare
      if (expand != "") printf "Expand10k: longest stall %.1f ms = %.2f x the bare list (target <= 16 ms)\n", expand, expand / bare
    }
    if (bareMedian != "" && bareMedian > 0) {
      printf "median run: bare list %.1f ms", bareMedian
      if (expandMedian != "") printf ", Expand10k %.1f ms (%.2f x)", expandMedian, expandMedian / bareMedian
      printf "\n"
    }
    if (first != "" && first > 0) {
      printf "bare list, its first 100 rows in a new window: longest stall %.1f ms\n", first
      if (pin != "") printf "PinLarge: longest stall %.1f ms = %.2f x that bare list (target <= 16 ms)\n", pin, pin / first
      if (firstMedian != "" && firstMedian > 0 && pinMedian != "")
        printf "median run: that bare list %.1f ms, PinLarge %.1f ms (%.2f x)\n", firstMedian, pinMedian, pinMedian / firstMedian
    }
  }
' "$out"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
