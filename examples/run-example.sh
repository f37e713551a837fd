#!/usr/bin/env bash
# Runs one night of VESTRA on a scratch copy of the example board and shows what it wrote.
# Usage: examples/run-example.sh [command words]   (default: U D W Z G ARCH/)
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
