#!/usr/bin/env bash
# Times vestra on a realistic log of about 1 GiB beside `wc -l` on the same file, and shows
# vestra's peak memory; then the whole run of a typical night on the example board.
# Usage: bench/compare.sh [MEBIBYTES [RUNS]]   (defaults: 1024 MiB, best of 3 runs)
# Needs the benchmark build (Google Benchmark) for the log maker and /usr/bin/time
# (Debian package "time").
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
size=${1:-1024}
runs=${2:-3}
build="$top/build/default"

if [ ! -x /usr/bin/time ]; then
  echo "compare.sh: /usr/bin/time is missing (apt-get install time)" >&2
  exit 1
fi
(cd "$top" && cmake --preset default >/dev/null)
cmake --build "$build" --target vestra vestra_makelog -j8 >/dev/null
vestra="$build/vestra"
if [ ! -x "$build/bench/vestra_makelog" ]; then
  echo "compare.sh: no log maker; is Google Benchmark installed (libbenchmark-dev)?" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vestra-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
board="$work/board"
mkdir "$board"
"$build/bench/vestra_makelog" "$size" >"$board/SYSTEM.LOG"
cat "$board/SYSTEM.LOG" >/dev/null  # every run reads it from the page cache

# A run may archive the log under its dated name and leaves lists and counters behind: put
# the board back as it was before the next run.
reset_board() {
  local dated
  for dated in "$board"/[0-9][0-9][0-9][0-9][0-9][0-9].LOG; do
    if [ -e "$dated" ]; then mv "$dated" "$board/SYSTEM.LOG"; fi
  done
  find "$board" -maxdepth 1 -type f ! -name SYSTEM.LOG -delete
}

# best_of NAME COMMAND...: the least elapsed seconds and the peak resident KiB of those runs.
declare -A seconds rss
best_of() {
  local name=$1 i out
  shift
  for ((i = 0; i < runs; i++)); do
    reset_board
    # A log this large holds more than a counter file can store: vestra then ends with error 6
    # after the scan, the part being timed, so its exit status is not the point here.
    (cd "$board" && /usr/bin/time -o "$work/time" -f "%e %M" "$@" >/dev/null 2>&1) || true
    out=$(tail -n 1 "$work/time")
    if [ -z "${seconds[$name]:-}" ] || awk -v a="${out% *}" -v b="${seconds[$name]}" 'BEGIN{exit !(a < b)}'; then
      seconds[$name]=${out% *}
    fi
    if [ -z "${rss[$name]:-}" ] || [ "${out#* }" -gt "${rss[$name]}" ]; then rss[$name]=${out#* }; fi
  done
}

best_of wc wc -l SYSTEM.LOG
best_of plain "$vestra"
best_of lists "$vestra" U D W
reset_board

bytes=$(stat -c %s "$board/SYSTEM.LOG")
lines=$(wc -l <"$board/SYSTEM.LOG")
echo "log: $bytes bytes, $lines text lines; best of $runs runs each"
printf '%-16s %9s %9s %12s %s\n' "" seconds "x wc -l" "peak RSS" target
row() {
  local name=$1 label=$2 target=$3
  awk -v label="$label" -v s="${seconds[$name]}" -v w="${seconds[wc]}" -v k="${rss[$name]}" \
    -v target="$target" 'BEGIN { printf "%-16s %9.2f %8.2fx %8.1f MiB %s\n", label, s, s / w, k / 1024, target }'
}
row wc "wc -l" ""
row plain "vestra" "within 2x, under 16 MiB"
row lists "vestra U D W" "within 4x, under 16 MiB"

# A typical night: the example board with every word.
night="$work/night"
cp -R "$top/examples/board" "$night"
rm -f "$night/ARCH/.keep"
path="$PATH"
if [ -d "$top/contrib" ]; then path="$top/contrib:$PATH"; fi
start=$(date +%s%N)
(cd "$night" && PATH="$path" /usr/bin/time -o "$work/time" -f "%M" "$vestra" U D W Z G ARCH/ >/dev/null 2>&1) || true
end=$(date +%s%N)
night_rss=$(tail -n 1 "$work/time")
echo "typical night (examples/board, U D W Z G ARCH/): $(((end - start) / 1000)) us, peak RSS $((night_rss / 1024)) MiB"
