#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a bounded time from its seed corpus; any crash or
# sanitizer report fails. Usage: .ci/fuzz.sh [seconds per target]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in build/fuzz/tests/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="$work/$name"
  mkdir -p "$corpus"
  seeds="tests/fuzz/corpus/${name#fuzz_}"
  echo "== $name for ${seconds}s"
  (cd "$work" && "$OLDPWD/$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
      -print_final_stats=1 "$corpus" "$OLDPWD/$seeds" 2>&1 | tail -n 12)
done
