#!/usr/bin/env bash
# Random nights, Windows against Linux. Each case is a random board (random_board, from the
# seed and the case number) with one or more runs. Each run goes to the Linux vestra on one
# copy of the board, and to vestra.exe from a nightly batch through wine's cmd.exe on
# another, both at the run's frozen clock and with a PKZIP stand-in that moves the file,
# fails, or takes nothing, or with none at all. Every file of the two trees (and of the
# directory on another file system) must be the same byte for byte, and so must the exit
# statuses, the output and, once normalised, the error output. The screen model is compared
# too: night_screen of each host runs the same nights in-process on a third and a fourth
# copy and prints the final screen as a picture.
#
# Where the hosts rightly differ, the section "Rightful differences" below says so; it is the
# only place that does.
#
# Usage: WindowsDiff_test.sh [--seed S] [--cases N] [--first K] [--jobs J] [--keep DIR]
#                            LINUX_BUILD VESTRA_EXE NIGHT_SCREEN_EXE WINE_RUN
#   LINUX_BUILD  the Linux build directory: vestra, tests/random_board, tests/night_screen
#   --cases N --first K   cases K to K+N-1 (default 1 to 100) of seed S (default 1)
#   --jobs J     cases run J at a time (default 4)
#   --keep DIR   keep every case's directories in DIR, and those on the other file system
#                where the summary says (default: only while running)
# Replay one case with --first K --cases 1 --keep DIR: the differences are printed, and the
# boards, batches and outputs stay in DIR/case-K (lin, win: the program; lsc, wsc: the
# screen runs). Words that reach the other file system name it by each side's path there.
#
# A new kind of case (a killed run and the next one, say) is a run file that random_board
# writes beside clock, words and archiver, and that run_linux and run_windows act on; a new
# rightful difference goes into the one section below.
# Exit status 77: skipped (no wine, faketime or iconv, or no Linux build to compare with).
set -euo pipefail

seed=1 cases=100 first=1 jobs=4 keep=""
while [ $# -gt 4 ]; do
  case $1 in
    --seed) seed=$2 ;;
    --cases) cases=$2 ;;
    --first) first=$2 ;;
    --jobs) jobs=$2 ;;
    --keep) keep=$2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
[ $# -eq 4 ] || { sed -n '/^# Usage/,/^# Exit/p' "$0" >&2; exit 2; }
absolute() { [ -e "$1" ] && echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")" || echo "$1"; }
linux_build=$(absolute "$1") windows=$(absolute "$2") windows_screen=$(absolute "$3")
wine_run=$(absolute "$4")
linux=$linux_build/vestra
generator=$linux_build/tests/random_board
linux_screen=$linux_build/tests/night_screen
self="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"

for tool in wine faketime iconv; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
for program in "$linux" "$generator" "$linux_screen"; do
  [ -x "$program" ] || { echo "SKIP: no $program (build the default preset first)"; exit 77; }
done

if [ -n "$keep" ]; then
  mkdir -p "$keep"
  work=$(cd "$keep" && pwd)
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/vestra-diff.XXXXXX")
fi
# The directory on another file system: /dev/shm beside the disk, where there is one.
if [ -d /dev/shm ] && [ "$(stat -c %d /dev/shm)" != "$(stat -c %d "$work")" ]; then
  other_base=$(mktemp -d /dev/shm/vestra-diff.XXXXXX)
else
  other_base=$(mktemp -d "$work/other.XXXXXX")
fi
cleanup() {
  [ -n "$keep" ] || rm -rf "$work" "$other_base"
}
trap cleanup EXIT

# wine's own failures (a process that cannot start) show in the error output compared.
export WINEDEBUG=-all,err+all

# Windows paths come from wine itself; this call also starts wine's server and services
# before any clock is frozen (a frozen wineboot would never finish).
winpath() { "$wine_run" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
win_work=$(winpath "$work")
win_windows=$(winpath "$windows")
win_screen=$(winpath "$windows_screen")
[ -n "$win_work" ] || { echo "wine gives no Windows path for $work" >&2; exit 1; }
# The Windows path of a path below $work.
win_of() { local rest=${1#"$work"}; printf '%s%s' "$win_work" "${rest//\//\\}"; }

# The stand-ins do what PKZIP -M ARCHIVE FILE does to the board, without a real zip (whose
# bytes hold file times): the file moves to ARCHIVE.ZIP, unless that exists; or they fail
# with status 1, or exit 0 and leave the file. Each call's option and file name go to a
# list outside the board (the archive is named in each host's own notation). The Windows
# one copies and deletes, as mv does across file systems: wine's `move` leaves a file that
# would cross one where it is, and reports success.
mkdir -p "$work/bin-linux" "$work/bin-windows"
cat >"$work/bin-linux/PKZIP" <<'EOF'
#!/bin/sh
printf '%s %s\r\n' "$1" "$3" >>"$VESTRA_DIFF_CALLS"
case $VESTRA_DIFF_PKZIP in
  fail) exit 1 ;;
  leave) exit 0 ;;
esac
[ -e "$2.ZIP" ] && exit 1
exec mv -- "$3" "$2.ZIP" 2>/dev/null
EOF
chmod +x "$work/bin-linux/PKZIP"
printf '%s\r\n' '@echo off' '>>"%VESTRA_DIFF_CALLS%" echo %1 %3' \
  'if "%VESTRA_DIFF_PKZIP%"=="fail" exit /b 1' 'if "%VESTRA_DIFF_PKZIP%"=="leave" exit /b 0' \
  'if exist "%~2.ZIP" exit /b 1' 'copy /b "%~3" "%~2.ZIP" >NUL 2>NUL' 'if errorlevel 1 exit /b 1' \
  'del "%~3"' >"$work/bin-windows/PKZIP.BAT"

# ---- Rightful differences: the one place that says where the two hosts differ. ----
#
# The case before it runs: on Windows only "\" ends a directory word, on Linux "/" does as
# well. The Linux side gets a word that ends in "/" with a "." after it, which ends no
# directory word there either, so both hosts ignore it alike.
linux_meaning() { sed 's|/$|/.|' "$1"; }
# Standard error, before it is compared:
# - with PKZIP absent, the Windows command interpreter says it found no such command, where
#   the Linux host finds no program to start;
# - a failure's reason is each host's own words for it (errno texts, the system's messages):
#   the error number, its meaning and the failing operation must agree, the words need not;
# - the two sides' own directories (lin, win, lsc, wsc) appear in paths of the other file
#   system.
normalise_error_output() {
  sed -e "/^vestra: PKZIP: Can't recognize 'PKZIP /d" \
    -e 's/^\(vestra: error [0-9]* ([^)]*): .*\): [^:]*$/\1/' \
    -e 's#\([\\/]\)\(lin\|win\|lsc\|wsc\)\([\\/]\)#\1SIDE\3#g' "$1"
}
# ----

run_timeout=120  # a hung run is reported as a difference, not waited for

# run_linux SIDE R [SCREEN]: run R of the side's case on the Linux build; with SCREEN, the
# night_screen driver instead of vestra.
run_linux() {
  local side=$1 r=$2 screen=${3:-} mode
  local run="$side/runs/$r"
  mode=$(cat "$run/archiver")
  local path=$PATH
  [ "$mode" = absent ] || path="$work/bin-linux:$PATH"
  local -a words
  mapfile -t words <"$run/words"
  local -a command=(faketime -f "$(cat "$run/clock")" "$linux" "${words[@]}")
  [ -z "$screen" ] || command=("$linux_screen" "$side/tree/board" "$run")
  local status=0
  (cd "$side/tree/board" && PATH=$path VESTRA_DIFF_PKZIP=$mode VESTRA_DIFF_CALLS=$side/calls \
     TZ=UTC LC_ALL=C.UTF-8 timeout -k 10 "$run_timeout" "${command[@]}") \
    >"$side/out.$r" 2>"$side/err.$r" </dev/null || status=$?
  echo "$status" >"$side/status.$r"
}

# The text of a batch line that gives a program `text` as its tail: the interpreter's
# characters escaped outside quotes, % doubled everywhere.
batch_text() {
  local text=$1 out="" c quoted=0 i
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    case $c in
      '"') quoted=$((1 - quoted)) out+=$c ;;
      '%') out+='%%' ;;
      '&' | '|' | '<' | '>' | '^') if [ "$quoted" = 0 ]; then out+="^$c"; else out+=$c; fi ;;
      *) out+=$c ;;
    esac
  done
  printf '%s' "$out"
}

# run_windows SIDE R [SCREEN]: the same on the Windows build, from a nightly batch (in code
# page 437, as a DOS batch is) through wine's cmd.exe.
run_windows() {
  local side=$1 r=$2 screen=${3:-} mode
  local run="$side/runs/$r"
  mode=$(cat "$run/archiver")
  local tail program
  tail=$(paste -sd ' ' "$run/words")
  if [ -z "$screen" ]; then
    program="$win_windows $(batch_text "$tail")"
  else
    program="$win_screen $(win_of "$side/tree/board") $(win_of "$run")"
  fi
  {
    printf '%s\r\n' '@echo off' "cd /d $(win_of "$side/tree/board")"
    [ "$mode" = absent ] || printf '%s\r\n' "set PATH=$(win_of "$work/bin-windows");%PATH%"
    printf '%s\r\n' "set VESTRA_DIFF_PKZIP=$mode" "set VESTRA_DIFF_CALLS=$(win_of "$side/calls")" \
      "$program" 'exit /b %ERRORLEVEL%'
  } | iconv -f UTF-8 -t CP437 >"$side/run.$r.bat"
  local status=0
  TZ=UTC LC_ALL=C.UTF-8 timeout -k 10 "$run_timeout" \
    faketime -f "$(cat "$run/clock")" "$wine_run" cmd /c "$(win_of "$side/run.$r.bat")" \
    >"$side/out.$r" 2>"$side/err.$r" </dev/null || status=$?
  echo "$status" >"$side/status.$r"
}

# Before a run, the new day's files (a log the board software wrote) go into the tree under
# the name that is there already in another letter case; none goes where a directory is.
put_before() {
  local from=$1 tree=$2 file rel dir name existing
  while IFS= read -r -d '' file; do
    rel=${file#"$from/"}
    dir=$(dirname "$rel") name=$(basename "$rel")
    existing=$(find "$tree/$dir" -maxdepth 1 -iname "$name" -print -quit 2>/dev/null || true)
    [ -n "$existing" ] || existing="$tree/$rel"
    [ -d "$existing" ] || cp "$file" "$existing"
  done < <(find "$from" -type f -print0)
}

# listing DIR: every entry below DIR with its kind (links are not followed: their targets
# differ by side).
listing() { (cd "$1" && find . -mindepth 1 -printf '%y %P\n' | LC_ALL=C sort); }

# compare_trees A B WHAT: prints what differs between the two trees.
compare_trees() {
  local a=$1 b=$2 what=$3 line kind path
  if ! diff <(listing "$a") <(listing "$b") >/dev/null; then
    echo "$what: entries differ (< Linux, > Windows):"
    diff <(listing "$a") <(listing "$b") | grep '^[<>]' | sed 's/^/    /' | head -20
  fi
  while IFS= read -r line; do
    kind=${line%% *} path=${line#* }
    [ "$kind" = f ] && [ -f "$b/$path" ] || continue
    cmp -s "$a/$path" "$b/$path" && continue
    echo "$what: $path differs ($(stat -c %s "$a/$path") bytes on Linux, $(stat -c %s "$b/$path") on Windows; $(cmp "$a/$path" "$b/$path" 2>&1 | sed 's/.*: //' | head -1))"
    diff <(cat -v "$a/$path" | head -c 4000) <(cat -v "$b/$path" | head -c 4000) | head -8 |
      sed 's/^/    /'
  done < <(listing "$a")
}

# compare_files A B WHAT: prints a short diff when the two files differ.
compare_files() {
  cmp -s "$1" "$2" && return 0
  echo "$3 differs (< Linux, > Windows):"
  diff <(cat -v "$1") <(cat -v "$2") | head -12 | sed 's/^/    /'
}

# run_case N: makes case N on four sides, runs it, writes the differences to case-N/report.
run_case() {
  local n=$1 dir="$work/case-$n" side r runs
  rm -rf "$dir" "$other_base/$n"
  mkdir -p "$dir"
  # Side names of one length, so that paths on the other file system are as long on each.
  for side in lin win lsc wsc; do
    "$generator" "$seed" "$n" "$dir/$side" "$other_base/$n/$side" >"$dir/case.$side"
    : >"$dir/$side/calls"
  done
  mv "$dir/case.lin" "$dir/case.txt"
  for side in lin lsc; do
    for r in "$dir/$side"/runs/*/; do
      linux_meaning "$r/words" >"$r/words.mapped" && mv "$r/words.mapped" "$r/words"
    done
  done
  runs=$(find "$dir/lin/runs" -mindepth 1 -maxdepth 1 | wc -l)
  for ((r = 1; r <= runs; r++)); do
    for side in lin win lsc wsc; do put_before "$dir/$side/runs/$r/before" "$dir/$side/tree"; done
    run_linux "$dir/lin" "$r"
    run_windows "$dir/win" "$r"
    run_linux "$dir/lsc" "$r" screen
    run_windows "$dir/wsc" "$r" screen
  done

  {
    for ((r = 1; r <= runs; r++)); do
      local ls ws
      ls=$(cat "$dir/lin/status.$r") ws=$(cat "$dir/win/status.$r")
      [ "$ls" = "$ws" ] || echo "run $r: exit status $ls on Linux, $ws on Windows"
      compare_files "$dir/lin/out.$r" "$dir/win/out.$r" "run $r: the output"
      compare_files <(normalise_error_output "$dir/lin/err.$r") \
        <(normalise_error_output "$dir/win/err.$r") "run $r: the error output"
      compare_files "$dir/lsc/out.$r" "$dir/wsc/out.$r" "run $r: the screen"
      compare_files <(normalise_error_output "$dir/lsc/err.$r") \
        <(normalise_error_output "$dir/wsc/err.$r") "run $r: the error output of the screen run"
    done
    compare_files "$dir/lin/calls" "$dir/win/calls" "the PKZIP calls"
    compare_trees "$dir/lin/tree" "$dir/win/tree" "board"
    compare_trees "$other_base/$n/lin" "$other_base/$n/win" "other file system"
    compare_trees "$dir/lsc/tree" "$dir/wsc/tree" "board of the screen runs"
    compare_trees "$other_base/$n/lsc" "$other_base/$n/wsc" "other file system of the screen runs"
  } >"$dir/report" 2>&1 || true

  if [ -s "$dir/report" ]; then
    {
      echo "DIFFERENT: $(cat "$dir/case.txt")"
      sed 's/^/  /' "$dir/report"
      echo "  replay: bash $self --seed $seed --first $n --cases 1 --keep DIR $linux_build $windows $windows_screen $wine_run"
    } >"$work/summary-$n"
  else
    echo "same: case $n (exit status$(for ((r = 1; r <= runs; r++)); do printf ' %s' "$(cat "$dir/lin/status.$r")"; done))" >"$work/summary-$n"
    [ -n "$keep" ] || rm -rf "$dir"
  fi
  [ -n "$keep" ] || rm -rf "$other_base/$n"
}

start=$SECONDS
last=$((first + cases - 1))
echo "seed $seed, cases $first to $last, $jobs at a time"
running=0
for ((n = first; n <= last; n++)); do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_case "$n" &
  running=$((running + 1))
done
wait || true

different=0
for ((n = first; n <= last; n++)); do
  summary="$work/summary-$n"
  if [ ! -e "$summary" ]; then
    echo "DIFFERENT: case $n of seed $seed did not finish"
    different=$((different + 1))
  elif grep -q '^DIFFERENT' "$summary"; then
    cat "$summary"
    different=$((different + 1))
  else
    cat "$summary"
  fi
done
echo "seed $seed, cases $first to $last: $different of $cases different ($((SECONDS - start)) s)"
[ -z "$keep" ] || echo "kept in $work and $other_base"
[ "$different" -eq 0 ]
