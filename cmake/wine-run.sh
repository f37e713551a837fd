#!/bin/sh
# Runs one Windows program under wine for ctest (the cross build's emulator).
#
# wine leaves its server and services running after the program. Started by the program's
# own wine, they would inherit ctest's output pipe and ctest would wait for them, so they are
# started here first with output of their own: a persistent server, then wineboot. The
# server ends by itself 30 seconds after the last program (`wineserver -k` ends it at once).
set -eu
: "${WINEDEBUG:=-all}"
# Without winedbg a crashing program exits with a failure instead of hanging in the debugger
# (or exiting 0 from it).
: "${WINEDLLOVERRIDES:=winedbg.exe=d;winemenubuilder.exe=d}"
: "${WINEPREFIX:=${TMPDIR:-/tmp}/vestra-wine-$(id -u)}"
export WINEDEBUG WINEDLLOVERRIDES WINEPREFIX

# Debian's wine comes without its preloader, which would reserve the addresses wine needs
# before anything else is mapped. With address space randomisation the loader's heap now and
# then lands on the page wine shares with every process (0x7ffe0000), and the process fails
# to start ("failed to map the shared user data"): a command that seems not to exist, a
# program that exits 1 having done nothing. Without randomisation the heap starts right
# after the loader, far below that page.
norandom=""
if setarch "$(uname -m)" -R true 2>/dev/null; then norandom="setarch $(uname -m) -R"; fi

mkdir -p "$WINEPREFIX"
(
  flock 9
  # Status 0: no server was running for this prefix, so this one is new and needs booting.
  # The lock's descriptor is closed for them, or the server would hold the lock for life.
  if wineserver -p30 9>&-; then $norandom wine wineboot 9>&-; fi
) 9>"$WINEPREFIX/.vestra-lock" </dev/null >/dev/null 2>&1

exec $norandom wine "$@"
