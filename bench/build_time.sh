#!/usr/bin/env bash
# Clean-build cost of one or more commits, each built in turn in a fresh clone with the
# tested configuration: CPU time of the whole build (user + system, every compiler and linker
# process counted) and the sum of the build's own per-step times (.ninja_log).
# Usage: bench/build_time.sh [COMMIT...]   (default: HEAD)
#        JOBS=N limits the parallel jobs (default: all cores); BUILD_FLAGS replaces the
#        compiler flags of RelWithDebInfo (scripts/test uses "-O2 -g1 -DNDEBUG").
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}
[ $# -gt 0 ] || set -- HEAD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-12s %10s %10s %12s %10s\n' commit wall_s cpu_s ninja_sum_s objects
for commit in "$@"; do
  sha=$(git -C "$repo" rev-parse --short "$commit")
  src="$work/$sha"
  git clone -q --no-local "$repo" "$src"
  git -C "$src" checkout -q "$sha"
  (cd "$src" && bash scripts/setup >/dev/null)
  flags=()
  [ -z "${BUILD_FLAGS:-}" ] || flags=("-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$BUILD_FLAGS")
  cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPENVARRO_WERROR=ON "${flags[@]}" >/dev/null
  TIMEFORMAT='%R %U %S'
  times=$( { time cmake --build "$src/build" -j "$jobs" >"$work/$sha.log" 2>&1; } 2>&1 )
  read -r wall user sys <<<"$times"
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.0f", u + s }')
  ninja_sum=$(awk 'NR > 1 { s += ($2 - $1) } END { printf "%.0f", s / 1000 }' "$src/build/.ninja_log")
  objects=$(grep -c '\.o$' <(awk 'NR > 1 { print $4 }' "$src/build/.ninja_log") || true)
  printf '%-12s %10.0f %10s %12s %10s\n' "$sha" "$wall" "$cpu" "$ninja_sum" "$objects"
  rm -rf "$src"
done
