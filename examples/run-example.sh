#!/usr/bin/env bash
# Runs one night of VESTRA on a scratch copy of the example board and shows what it wrote.
# Usage: examples/run-example.sh [command words]   (default: U D W Z G ARCH/)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
binary="$top/build/default/vestra"
if [ ! -x "$binary" ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default --target vestra >/dev/null
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vestra-board.XXXXXX")
cp -R "$top/examples/board/." "$scratch/"
rm -f "$scratch/ARCH/.keep"
if [ "$#" -eq 0 ]; then set -- U D W Z G ARCH/; fi
echo "board: $scratch"
status=0
(cd "$scratch" && PATH="$top/contrib:$PATH" "$binary" "$@") || status=$?
echo "exit status: $status"
echo "files:"
(cd "$scratch" && find . -type f | sort | sed 's|^\./|  |')
exit "$status"
