#!/usr/bin/env bash
# CI, Windows stage: cross-build vestra.exe and the test suite with mingw-w64 and run the
# tests under wine in a fresh wine prefix. Run after the native stage: the Windows nights are
# compared with build/default/vestra.
set -euo pipefail
cd "$(dirname "$0")/.."

bash .ci/install.sh g++-mingw-w64-x86-64 wine wine64 googletest faketime tmux util-linux

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vestra-wine.XXXXXX")
export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all
# Without winedbg a crashing test fails instead of hanging in the debugger or exiting 0.
export WINEDLLOVERRIDES="winedbg.exe=d;winemenubuilder.exe=d"
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

start=$SECONDS
# wine's server and services start here, away from ctest's output pipes, or ctest would wait
# for them to end.
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
# Without address space randomisation where it can be turned off, as cmake/wine-run.sh
# starts every wine program.
norandom=""
if setarch "$(uname -m)" -R true 2>/dev/null; then norandom="setarch $(uname -m) -R"; fi
$norandom wine wineboot </dev/null >/dev/null 2>&1
cmake --preset windows
cmake --build --preset windows
echo "Windows stage: wine prefix and cross build took $((SECONDS - start)) s"
# Earlier runs on this machine may have left faketime's memory behind (see the script).
bash tests/support/forget-dead-clocks.sh
# The windows workflow's test step, last so that its summary closes the output.
ctest --preset windows
