#!/usr/bin/env bash
# Renders VESTRA's six chart screen files into PNG pictures with ansilove, so an operator sees
# the charts as the board's callers see them. `render-charts.sh --help` tells how to call it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
charts=(LOGUPL.ANS LOGUPL.ASC LOGCAL.ANS LOGCAL.ASC LOGDWL.ANS LOGDWL.ASC)

usage() {
  cat <<'USAGE'
Usage: render-charts.sh [OUTPUT-DIR [BOARD-DIR]]
       render-charts.sh --help

Renders VESTRA's six chart screen files (LOGUPL, LOGCAL and LOGDWL, each .ANS and .ASC)
into PNG pictures with ansilove (Debian package ansilove), one per file, and prints the
name of each picture.

  OUTPUT-DIR  where the pictures go; created when missing. In a source tree it defaults
              to the tree's docs/images/. The installed copy has no default: give one.
  BOARD-DIR   renders the chart files already in this board directory; nothing there is
              changed. Without it, one night (words U D W G ARCH/) runs on a scratch copy
              of the example board, at a fixed clock when faketime is installed so that
              the pictures come out the same each time, and its charts are rendered.

Environment:
  VESTRA      the vestra program to run (default: build/default/vestra of the source
              tree, built when missing; for the installed copy, vestra on PATH).

Exit status: 0 when all six pictures were written, 1 when a chart file was missing or a
tool failed, 2 for a wrong call.
USAGE
}
wrong_call() {
  echo "render-charts: $1" >&2
  echo "Usage: render-charts.sh [OUTPUT-DIR [BOARD-DIR]]   (--help tells more)" >&2
  exit 2
}
for argument in "$@"; do
  case "$argument" in
    -h | --help)
      usage
      exit 0
      ;;
    -*) wrong_call "unknown option $argument" ;;
  esac
done
[ "$#" -le 2 ] || wrong_call "too many arguments"

if [ -f "$top/CMakeLists.txt" ] && [ -d "$top/examples/board" ]; then
  example="$top/examples/board"   # the source tree
  default_output="$top/docs/images"
else
  example="$top/example-board"    # share/vestra of an installed copy
  default_output=
fi
output=${1:-$default_output}
# Six pictures dropped into whatever directory the call happens to be made from would be a
# surprise, so the installed copy asks where they go.
[ -n "$output" ] || wrong_call "give an output directory: the installed copy has no docs/images/"

command -v ansilove >/dev/null || { echo "render-charts: ansilove is not installed" >&2; exit 1; }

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
