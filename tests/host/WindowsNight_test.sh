#!/usr/bin/env bash
# Nights of a board on Windows and on Linux, compared byte for byte. vestra.exe runs from a
# nightly batch through wine's cmd.exe, with a stand-in PKZIP.BAT on PATH; the Linux vestra
# runs on a copy of the same board with a stand-in PKZIP on PATH; both at the same frozen
# clock. The board directories, the output and the exit statuses must be the same, and
# PKZIP.BAT must be called exactly when the Linux PKZIP is, with the DOS command text. Each
# night runs twice on each side: with the output going to a file, and in an 80 x 25 tmux
# terminal.
#
# Usage: WindowsNight_test.sh LINUX_VESTRA VESTRA_EXE FIXTURE_BOARD WINE_RUN
# Exit status 77: skipped (no faketime or tmux, or no Linux build to compare with).
set -euo pipefail
linux=$1 windows=$2 fixture=$3 wine_run=$4
frozen='2026-12-22 23:59:30'

command -v faketime >/dev/null || { echo "SKIP: faketime is not installed"; exit 77; }
command -v tmux >/dev/null || { echo "SKIP: tmux is not installed"; exit 77; }
[ -x "$linux" ] || { echo "SKIP: no Linux vestra at $linux (build the default preset)"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vestra-night.XXXXXX")
# Another file system for the archive directory, where there is one.
if [ -d /dev/shm ]; then other=$(mktemp -d /dev/shm/vestra-night.XXXXXX); else other=$work/other; fi
socket="vestra-night-$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work" "$other"' EXIT

# Both stand-ins do what PKZIP -M ARCHIVE FILE does to the board, without a real zip (whose
# bytes hold file times): the file moves into ARCHIVE.ZIP. What they were called with goes to
# a file outside the board.
mkdir -p "$work/bin-linux" "$work/bin-windows"
cat >"$work/bin-linux/PKZIP" <<'EOF'
#!/bin/sh
printf '%s\r\n' "$*" >>"$VESTRA_NIGHT_ARGS"
echo "stand-in output"
mv -- "$3" "$2.ZIP"
EOF
chmod +x "$work/bin-linux/PKZIP"
printf '%s\r\n' '@echo off' '>>"%VESTRA_NIGHT_ARGS%" echo %*' 'echo stand-in output' \
  'move %3 %2.ZIP >NUL' >"$work/bin-windows/PKZIP.BAT"

# Windows paths come from wine itself; these calls also start wine's server and services
# before the clock is frozen (a frozen wineboot would never finish).
winpath() { "$wine_run" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
windows_exe=$(winpath "$windows")
windows_bin=$(winpath "$work/bin-windows")

# in_terminal SCRIPT CAPTURE: runs `bash SCRIPT` in a fresh 80 x 25 terminal and writes what
# the terminal shows (cells and colours), then the cursor position, to CAPTURE. The pane
# stays open (sleeping) until it has been read.
in_terminal() {
  local session
  session=$(basename "$1" .sh)
  tmux -L "$socket" -u new-session -d -s "$session" -x 80 -y 25 \
    "bash '$1'; tmux -L '$socket' wait-for -S '$session'; exec sleep 600"
  timeout 120 tmux -L "$socket" wait-for "$session"
  { tmux -L "$socket" capture-pane -t "$session" -p -e
    tmux -L "$socket" display -p -t "$session" 'cursor #{cursor_x},#{cursor_y}'; } >"$2"
  tmux -L "$socket" kill-session -t "$session"
}

failures=0
# night NAME WINDOWS_TAIL LINUX_WORD... -- the board comes from prepare_NAME.
night() {
  local name=$1 tail=$2
  shift 2
  local dir="$work/$name" side
  for side in linux windows linux-tty windows-tty; do
    mkdir -p "$dir/$side"
    "prepare_$name" "$dir/$side"
  done

  # Linux: the words as arguments, without a shell.
  local words
  words=$(printf '%q ' "$@")
  for side in linux linux-tty; do
    printf '%s\n' "cd '$dir/$side'" "export PATH='$work/bin-linux':\"\$PATH\"" \
      "export VESTRA_NIGHT_ARGS='$dir/$side.args' TZ=UTC LC_ALL=C.UTF-8" \
      "exec faketime -f '$frozen' '$linux' $words" >"$dir/$side.sh"
  done
  # Windows: the tail as typed into a nightly batch.
  for side in windows windows-tty; do
    printf '%s\r\n' '@echo off' "cd /d $(winpath "$dir/$side")" "set PATH=$windows_bin;%PATH%" \
      "set VESTRA_NIGHT_ARGS=$(winpath "$dir/$side.args")" "$windows_exe $tail" \
      'exit /b %ERRORLEVEL%' >"$dir/$side.bat"
    printf '%s\n' "export TZ=UTC LC_ALL=C.UTF-8" \
      "exec faketime -f '$frozen' '$wine_run' cmd /c '$(winpath "$dir/$side.bat")'" \
      >"$dir/$side.sh"
  done

  local linux_status=0 windows_status=0
  bash "$dir/linux.sh" >"$dir/linux.out" 2>"$dir/linux.err" || linux_status=$?
  bash "$dir/windows.sh" >"$dir/windows.out" 2>"$dir/windows.err" || windows_status=$?
  in_terminal "$dir/linux-tty.sh" "$dir/linux.screen"
  in_terminal "$dir/windows-tty.sh" "$dir/windows.screen"

  local problems=()
  [ "$linux_status" = "$windows_status" ] ||
    problems+=("exit status: Linux $linux_status, Windows $windows_status")
  cmp -s "$dir/linux.out" "$dir/windows.out" || problems+=("output to a file differs")
  # The terminal runs must leave the same files; their screens are not compared, because wine's
  # console places cursor-addressed output in tmux differently from a Windows console.
  local other tree
  for other in windows linux-tty windows-tty; do
    if ! tree=$(diff -r "$dir/linux" "$dir/$other" 2>&1); then
      problems+=("board files differ (linux, $other): $tree")
    fi
  done
  local expected
  expected=$(printf -- '-M %sSYSLOGS 221226.LOG\r\n' "$(archive_dir "$tail")")
  for side in "" -tty; do
    if [ -e "$dir/linux$side.args" ]; then
      if [ "$(cat "$dir/windows$side.args" 2>/dev/null)" != "$expected" ]; then
        problems+=("PKZIP.BAT was called with [$(cat "$dir/windows$side.args" 2>/dev/null)]")
      fi
    elif [ -e "$dir/windows$side.args" ]; then
      problems+=("PKZIP.BAT was called, the Linux PKZIP was not")
    fi
  done

  if [ "${#problems[@]}" -eq 0 ]; then
    echo "same: $name ($tail), exit status $linux_status"
  else
    failures=$((failures + 1))
    echo "DIFFERENT: $name ($tail)"
    printf '  %s\n' "${problems[@]}"
    echo "  Linux output:"; sed 's/^/    /' "$dir/linux.out" "$dir/linux.err"
    echo "  Windows output:"; sed 's/^/    /' "$dir/windows.out" "$dir/windows.err"
  fi
}

# The archive directory word of a tail: its last word ending in "\".
archive_dir() {
  local word dir=""
  for word in $1; do [ "${word: -1}" = '\' ] && dir=$word; done
  printf '%s' "$dir"
}

prepare_night() { cp -R "$fixture/." "$1/"; rm -f "$1/ARCH/.keep"; }
prepare_blanks() { prepare_night "$1"; }
prepare_missing() { cp -R "$fixture/ARCH" "$1/"; rm -f "$1/ARCH/.keep"; }
prepare_failing() { prepare_missing "$1"; mkdir "$1/SYSTEM.LOG"; }
# The archive directory is a link onto another file system: no list may be appended before
# the rename would fail.
prepare_elsewhere() {
  prepare_night "$1"
  local target
  target="$other/$(basename "$(dirname "$1")")-$(basename "$1")"
  mkdir -p "$target"
  ln -s "$target" "$1/ELSEWHERE"
}

night night 'U D W Z G ARCH\' U D W Z G 'ARCH\'
night blanks 'u  D ' u '' D ''
night missing 'U W' U W
night failing 'U' U
night elsewhere 'U W ELSEWHERE\' U W 'ELSEWHERE\'

[ "$failures" -eq 0 ]
