#!/usr/bin/env bash
# The preview program against its yardstick, in one run:
#   - a 10 MB Markdown file to a page on standard output within 1.5 × (the reader's decode of
#     the file, previewtool/ReadDecode10MB, plus `cat` of it);
#   - start to first byte for a small file under 30 ms.
# Usage: bench/previewtool_perf.sh [BUILD_DIR]   (default: build)
set -euo pipefail
build=${1:-build}
program=$build/src/previewtool/penvarro-preview
bench=$build/bench/penvarro_bench
[[ -x $program && -x $bench ]] || { echo "build penvarro-preview and penvarro_bench first" >&2; exit 2; }
export PENVARRO_RESOURCES=${PENVARRO_RESOURCES:-$(cd "$build" && pwd)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PENVARRO_HOME=$work/home

para=$'## Section\n\nSome *Markdown* text with `code`, a [link](https://example.com) and \xc3\xa9\xc3\xa8 accents.\n\n- item one\n- item two\n\n'
: > "$work/big.md"
while (( $(stat -c %s "$work/big.md") < 10485760 )); do
  for i in $(seq 200); do printf '%s' "$para"; done >> "$work/big.md"
done
printf '# Small\n\nA short note.\n' > "$work/small.md"

# Bash's own clock: no process is started to read it.
now_ms() { local t=${EPOCHREALTIME/./}; printf '%d.%03d' $((t / 1000)) $((t % 1000)); }
# The median of N runs of a command, in milliseconds.
median_ms() {
  local n=$1; shift
  local times=()
  for _ in $(seq "$n"); do
    local start end
    start=$(now_ms); "$@" > /dev/null; end=$(now_ms)
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

decode=$(PENVARRO_BENCH_MARKDOWN=$work/big.md "$bench" --benchmark_filter='previewtool/ReadDecode10MB' \
           --benchmark_format=json 2>/dev/null | awk -F': ' '/"real_time"/ { gsub(/,/, "", $2); printf "%.3f", $2; exit }')
cat_ms=$(median_ms 9 cat "$work/big.md")
page_ms=$(median_ms 9 "$program" "$work/big.md")
small_ms=$(median_ms 15 "$program" "$work/small.md")
# Start to first byte, timed inside one process so that no shell or reader start-up counts.
first_byte_ms=$(python3 - "$program" "$work/small.md" <<'PY'
import statistics, subprocess, sys, time
times = []
for _ in range(15):
    start = time.perf_counter()
    child = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE)
    child.stdout.read(1)
    times.append((time.perf_counter() - start) * 1000)
    child.stdout.read()
    child.wait()
print(f"{statistics.median(times):.3f}")
PY
)

limit=$(awk -v d="$decode" -v c="$cat_ms" 'BEGIN { printf "%.3f", 1.5 * (d + c) }')
echo "previewtool/ReadDecode10MB: ${decode} ms"
echo "cat 10 MB: ${cat_ms} ms"
echo "penvarro-preview 10 MB: ${page_ms} ms (target <= ${limit} ms = 1.5 x (decode + cat))"
echo "penvarro-preview small file: ${small_ms} ms whole run; first byte through a pipe: ${first_byte_ms} ms (target < 30 ms)"
ok=1
awk -v p="$page_ms" -v l="$limit" 'BEGIN { exit !(p <= l) }' || { echo "FAIL: 10 MB page over target"; ok=0; }
awk -v s="$first_byte_ms" 'BEGIN { exit !(s < 30) }' || { echo "FAIL: first byte over 30 ms"; ok=0; }
(( ok )) && echo "both within target"
