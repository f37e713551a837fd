#!/usr/bin/env bash
# Renders VESTRA's six chart screen files into PNG pictures with ansilove, so an operator sees
# the charts as the board's callers see them.
#
# Usage: render-charts.sh [OUTPUT-DIR [BOARD-DIR]]
#   Without BOARD-DIR: runs one night (words U D W G ARCH/) on a scratch copy of the example
#   board, at a fixed clock when faketime is installed so that the pictures come out the same
#   each time, and renders the charts of that night. OUTPUT-DIR defaults to docs/images of
#   the source tree, or the current directory when run from an installed copy.
#   With BOARD-DIR: renders the chart files already in that board directory; nothing there
#   is changed.
# Environment: VESTRA names the vestra program to run (default: build/default/vestra of the
# source tree, built when missing, else vestra on PATH).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
charts=(LOGUPL.ANS LOGUPL.ASC LOGCAL.ANS LOGCAL.ASC LOGDWL.ANS LOGDWL.ASC)

command -v ansilove >/dev/null || { echo "render-charts: ansilove is not installed" >&2; exit 1; }

if [ -f "$top/CMakeLists.txt" ] && [ -d "$top/examples/board" ]; then
  example="$top/examples/board"   # the source tree
  default_output="$top/docs/images"
else
  example="$top/example-board"    # share/vestra of an installed copy
  default_output=.
fi
output=${1:-$default_output}
mkdir -p "$output"
output=$(cd "$output" && pwd)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vestra-charts.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

if [ "$#" -ge 2 ]; then
  board=$(cd "$2" && pwd)
else
  vestra=${VESTRA:-}
  if [ -z "$vestra" ] && [ -f "$top/CMakeLists.txt" ]; then
    vestra="$top/build/default/vestra"
    if [ ! -x "$vestra" ]; then
      (cd "$top" && cmake --preset default >/dev/null && cmake --build --preset default --target vestra >/dev/null)
    fi
  fi
  vestra=${vestra:-$(command -v vestra)}
  board="$scratch/board"
  mkdir -p "$board"
  cp -R "$example/." "$board/"
  rm -f "$board/ARCH/.keep"
  mkdir -p "$board/ARCH"
  clock=()
  if command -v faketime >/dev/null; then clock=(env TZ=UTC faketime -f '2026-12-22 23:59:30'); fi
  status=0
  (cd "$board" && "${clock[@]}" "$vestra" U D W G ARCH/ >/dev/null) || status=$?
  if [ "$status" -ne 0 ]; then
    echo "render-charts: vestra ended with exit status $status:" >&2
    tr -d '\r' <"$board/VESTRA.ERR" >&2 || true
    exit 1
  fi
fi

missing=0
for chart in "${charts[@]}"; do
  # Board directories from DOS keep any letter case; the first match is the file.
  file=$(find "$board" -maxdepth 1 -type f -iname "$chart" | sort | sed -n 1p)
  if [ -z "$file" ]; then
    echo "render-charts: no $chart in $board" >&2
    missing=1
    continue
  fi
  # The leading 0x05 0x0C and the closing 0x01 are for the board software, which acts on
  # them instead of showing them; ansilove would draw them as glyphs.
  tr -d '\001\005\014' <"$file" >"$scratch/$chart"
  picture="$output/$(echo "$chart" | tr 'A-Z.' 'a-z-').png"
  ansilove -q -t ans -o "$picture" "$scratch/$chart"
  echo "$picture"
done
exit "$missing"
