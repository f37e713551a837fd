#!/usr/bin/env bash
# Runs one night of VESTRA on a scratch copy of the example board and shows what it wrote.
# Usage: examples/run-example.sh [command words]   (default: U D W Z G ARCH/)
# The scratch copy is removed at the end; with VESTRA_KEEP_BOARD=1 it is kept, and the last
# line says where.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# A build of the program alone, so that cmake, a C++ compiler and make are all it needs
# (the test suite would need GoogleTest).
build="$top/build/example"
binary="$build/vestra"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESTRA_BUILD_TESTS=OFF \
    -DVESTRA_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target vestra -j "$(nproc)" >/dev/null
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vestra-board.XXXXXX")
if [ "${VESTRA_KEEP_BOARD:-0}" = 1 ]; then
  trap 'echo "the board is kept in $scratch"' EXIT
else
  trap 'rm -rf "$scratch"' EXIT
fi
cp -R "$top/examples/board/." "$scratch/"
rm -f "$scratch/ARCH/.keep"
if [ "$#" -eq 0 ]; then set -- U D W Z G ARCH/; fi
status=0
(cd "$scratch" && PATH="$top/contrib:$PATH" "$binary" "$@") || status=$?
echo "exit status: $status"
echo "files:"
(cd "$scratch" && find . -type f | sort | sed 's|^\./|  |')
exit "$status"
