#!/usr/bin/env bash
# Random nights, Windows against Linux. Each case is a random board (random_board, from the
# seed and the case number) with one or more runs. Each run goes to the Linux vestra on one
# copy of the board, and to vestra.exe from a nightly batch through wine's cmd.exe on
# another, both at the run's frozen clock and with a PKZIP stand-in that moves the file,
# fails, or takes nothing, or with none at all. Every file of the two trees (and of the
# directory on another file system) must be the same byte for byte, and so must the exit
# statuses, the output and, once normalised, the error output. The screen model is compared
# too: night_screen of each host runs the same nights in-process on a third and a fourth
# copy and prints the final screen as a picture. A run with one of the options that never
# run a night must leave every file as it was, modification times included, on every copy.
#
# Two kinds of case start the program differently (the run's `start` file says how). A
# killed case kills run 1 at a moment its kill number (0 to 999) places on the course of
# the same run measured without a kill on the same host: before the journal, while the
# night is in flight, between the commit and the journal's removal, and after; run 2 is the
# same run again. A race starts run 1 twice at the same moment on the same board. Both kinds
# end in what the Linux build leaves without any kill or race, as the section below says.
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
# screen runs; ref, rf2, nrc, rfl, lrf: the Linux outcomes that killed and racing runs are
# held to; wrf: the Windows run that a kill is aimed by). Words that reach the other file
# system name it by each side's path there. A replayed kill lands where its number says on
# this machine's course of the run, which may differ from the first time by a little.
#
# A new kind of case is a run file that random_board writes beside clock, words, archiver
# and start, and that run_linux and run_windows act on; a new rightful difference goes into
# the one section below.
# Exit status 77: skipped (no wine, faketime, iconv or flock, or no Linux build to compare
# with).
set -euo pipefail

self="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
# shellcheck source=tests/diff/common.sh
source "$(dirname "$self")/common.sh"
parse_options "$@"
linux_build=$(absolute "${operands[0]}") windows=$(absolute "${operands[1]}")
windows_screen=$(absolute "${operands[2]}") wine_run=$(absolute "${operands[3]}")
linux=$linux_build/vestra
generator=$linux_build/tests/random_board
linux_screen=$linux_build/tests/night_screen
side_names="Linux Windows"

for tool in wine faketime iconv flock; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
for program in "$linux" "$generator" "$linux_screen"; do
  [ -x "$program" ] || { echo "SKIP: no $program (build the default preset first)"; exit 77; }
done

# Clocks left by killed processes of earlier runs would keep faketime from starting.
forget_dead_clocks() { bash "$(dirname "$self")/../support/forget-dead-clocks.sh"; }
forget_dead_clocks

make_work vestra-diff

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
make_linux_pkzip "$work/bin-linux"
mkdir -p "$work/bin-windows"
printf '%s\r\n' '@echo off' '>>"%VESTRA_DIFF_CALLS%" echo %1 %3' \
  'if "%VESTRA_DIFF_PKZIP%"=="fail" exit /b 1' 'if "%VESTRA_DIFF_PKZIP%"=="leave" exit /b 0' \
  'if exist "%~2.ZIP" exit /b 1' 'copy /b "%~3" "%~2.ZIP" >NUL 2>NUL' 'if errorlevel 1 exit /b 1' \
  'del "%~3"' >"$work/bin-windows/PKZIP.BAT"

# ---- Rightful differences: the one place that says where the two hosts differ. ----
#
# The case before it runs: on Windows only "\" ends a directory word, on Linux "/" does as
# well. The Linux side gets a word that ends in "/" with a "." after it, which ends no
# directory word there either, so both hosts ignore it alike. "/?" asks for the help on
# Windows only, and is an ignored word on Linux: the Linux side gets "--help" for it. A word
# that starts with "-" and ends in "/" is never an option on either host; with the "." after
# it, it would be one on Linux, so that side gets a "." in front as well.
linux_meaning() { sed -e 's|/$|/.|' -e 's|^-\(.*/\.\)$|.-\1|' -e 's|^/?$|--help|' "$1"; }
# The two sides' own directories (lin, win, lsc, wsc and the reference sides) appear in
# paths of the other file system: in the error output, and in what --dry-run prints and
# shows. Messages name the board's directory (and a checked directory) by its absolute path,
# in each host's notation: both become WORK/... with "/" between the names.
side_names() { sed 's#\([\\/]\)\(lin\|win\|lsc\|wsc\|ref\|rf2\|rfl\|lrf\|wrf\)\([\\/]\)#\1SIDE\3#g'; }
side_paths() {
  LINUX_WORK=$work WINDOWS_WORK=$win_work perl -pe '
    s{\Q$ENV{WINDOWS_WORK}\E([^ ():]*)}{"WORK" . ($1 =~ tr{\\}{/}r)}ge;
    s{\Q$ENV{LINUX_WORK}\E}{WORK}g;' | side_names
}
# Standard error, before it is compared:
# - with PKZIP absent, the Windows command interpreter says it found no such command, where
#   the Linux host finds no program to start;
# - a failure's reason is each host's own words for it (errno texts, the system's messages):
#   the error number, its meaning and the failing operation must agree, the words need not.
reasons() { sed 's/^\( *vestra: error [0-9]* ([^)]*): .*\): [^:]*$/\1/'; }
normalise_error_output() {
  sed "/^vestra: PKZIP: Can't recognize 'PKZIP /d" "$1" | reasons | side_paths
}
# The help names each host's own directory words, "/?" on Windows and where the manual is:
# the lines below differ and no other (checked once, on the help of both builds). A help
# run's output and screen are held to the help of their own host, which stands for them in
# the comparison.
help_lines_of_the_host() { grep -v -e '^  DIR[/\\] ' -e '^  --help, -h' -e '^The manual: ' "$1"; }
is_help_run() { grep -qxF -e --help -e -h -e '/?' "$1"; }
# What --dry-run says it would run is each host's own command: the program found on PATH on
# Linux, the command interpreter's command line on Windows; the error lines it says it would
# print give each host's reasons, as above.
normalise_output() {  # FILE WORDS HOST_HELP
  if is_help_run "$2" && cmp -s "$1" "$3"; then
    echo "(the help of this host)"
  else
    sed 's/^  would run: .*/  would run: (the archiver on this host)/' "$1" | reasons | side_paths
  fi
}
# The screen run of an option lays out the option's text: where the two outputs rightly
# differ (the help, what --dry-run would run, a reason), the pictures differ with them and
# the comparison of the outputs stands for theirs. CASE_DIRECTORY holds lin and win.
screens_compared() {  # CASE_DIRECTORY R
  local words=$1/win/runs/$2/words
  is_option_run "$words" || return 0
  ! is_help_run "$words" || return 0
  # An absolute path (the board's, in a hint) is laid out by its own length on each host.
  cmp -s <(side_names <"$1/lin/out.$2") <(side_names <"$1/win/out.$2")
}
# A killed run and the next one: the two hosts are killed at different moments, so their
# exit statuses, output and error output depend on where the kill landed and are not
# compared; the final trees are. Each must be what the Linux build leaves with no kill: one
# complete night (ref), or, where run 1 got past its commit point (or wrote the record of
# its failure) before the kill, that night and a second run after it (rf2). Killed runs
# have no Z (the generator leaves it out):
# a kill inside PKZIP's run may leave the dated log unzipped, which the next run rightly
# does not mend. The Windows run without a kill (wrf), which the kill is aimed by, is
# compared with ref as any other run.
outcomes_of_killed="ref rf2 nrc"
# A failure that a night records only after its journal is gone (a count that does not fit
# its counter file, 6) loses that record to a kill in between, and the next run finds the
# night done: that night and a second run, with VESTRA.ERR holding the second run's lines
# but not the first one's (nrc, made from rf2).
without_first_record() {  # CASE_DIRECTORY N ERROR_LOG_SIZE_BEFORE
  local dir=$1 n=$2 before=$3 name once twice
  name=$(find "$dir/rf2/tree/board" -maxdepth 1 -iname VESTRA.ERR -type f -printf '%f' -quit)
  once=$dir/ref/tree/board/$name twice=$dir/rf2/tree/board/$name
  [ -n "$name" ] && [ -f "$once" ] || return 0
  local o t
  o=$(stat -c %s "$once") t=$(stat -c %s "$twice")
  ((before <= o && o <= t)) && cmp -s -n "$o" "$once" "$twice" || return 0
  mkdir -p "$dir/nrc"
  cp -a "$dir/rf2/tree" "$dir/nrc/"
  cp -a "$other_base/$n/rf2" "$other_base/$n/nrc"
  { head -c "$before" "$once"; tail -c +"$((o + 1))" "$twice"; } >"$dir/nrc/tree/board/$name"
}
# A race: which process wins, and whether the other one is refused (75) or comes after and
# finds no log, is up to each host's scheduler; so is whether the refused one's record in
# VESTRA.ERR comes before or after what the winner writes there at its end. Each host's tree
# and pair of exit statuses must be one of the Linux outcomes without a race: one night,
# then a run refused by the lock (rfl); a refused run, then the night (lrf); or one night
# and a second run (rf2). The two hosts need not land on the same.
outcomes_of_race="rfl lrf rf2"
# ----

run_timeout=120  # a hung run is reported as a difference, not waited for

# Moments in microseconds, without a process: the clock into REPLY; a pause of a number of
# them, as a read that nothing ever answers.
now_us() {
  local t=$EPOCHREALTIME
  REPLY=$((10#${t/[.,]/}))
}
exec {never}<> <(:)
pause_us() {
  [ "$1" -gt 0 ] || return 0
  local seconds
  printf -v seconds '%d.%06d' $(($1 / 1000000)) $(($1 % 1000000))
  read -r -t "$seconds" -u "$never" _ || true
}
# alive PID: the process runs (a zombie does not).
alive() {
  local stat
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

# new_process NEEDLE: the first process, among those that were not there when
# `note_processes` was called, whose command line holds NEEDLE (in either letter case),
# into REPLY; without a process of its own (a pgrep takes longer than a short run).
note_processes() {
  declare -gA processes_before=()
  local p
  for p in /proc/[0-9]*; do processes_before[${p#/proc/}]=1; done
}
new_process() {
  local p needle=$1
  local -a line
  REPLY=""
  for p in /proc/[0-9]*; do
    p=${p#/proc/}
    [ -z "${processes_before[$p]:-}" ] || continue
    mapfile -d '' -t line 2>/dev/null <"/proc/$p/cmdline" || continue
    shopt -s nocasematch
    if [[ "${line[*]}" == *"$needle"* ]]; then REPLY=$p; fi
    shopt -u nocasematch
    [ -z "$REPLY" ] || return 0
  done
}

# log_name BOARD: the name SYSTEM.LOG has in the board, in whatever letter case, if a file.
log_name() { find "$1" -maxdepth 1 -iname SYSTEM.LOG -type f -printf '%f' -quit; }

# follow BOARD LOG PID STARTED MARKS [KILL_AT]: follows the run until PID ends, and writes
# to MARKS the microseconds from STARTED at which it was first seen with VESTRA.JNL, with
# its log LOG gone (the commit point, where there is a log), with the journal gone again,
# and at its end. With KILL_AT, it kills the run with SIGKILL that many microseconds after
# STARTED and writes "killed" to MARKS; a killed run is followed in just the same way up to
# the kill, as the watching slows a run down a little. A run longer than the timeout is
# killed.
follow() {
  local board=$1 log=$2 pid=$3 started=$4 marks=$5 kill_at=${6:-} journal="" committed=""
  local done="" deadline=$(($4 + run_timeout * 1000000))
  [ -z "$kill_at" ] || deadline=$((started + kill_at))
  while alive "$pid"; do
    now_us
    if [ -e "$board/VESTRA.JNL" ]; then
      [ -n "$journal" ] || journal=$REPLY
    elif [ -n "$journal" ] && [ -z "$done" ]; then
      done=$REPLY
    fi
    [ -n "$committed" ] || [ -z "$log" ] || [ -e "$board/$log" ] || committed=$REPLY
    if [ "$REPLY" -ge "$deadline" ]; then
      kill -9 "$pid" 2>/dev/null || true
      if [ -n "$kill_at" ]; then
        echo "killed $((REPLY - started)) us after its start, aimed at $kill_at" >"$marks"
        return
      fi
    fi
    pause_us 200
  done
  now_us
  if [ -n "$kill_at" ]; then
    echo "ended $((REPLY - started)) us after its start, before the kill aimed at $kill_at" >"$marks"
    return
  fi
  # Marks not seen take the next one's moment; each is at least the one before.
  local g=$((REPLY - started)) d c j
  d=${done:+$((done - started))} d=${d:-$g}
  c=${committed:+$((committed - started))} c=${c:-$d}
  j=${journal:+$((journal - started))} j=${j:-$c}
  ((c >= j)) || c=$j
  ((d >= c)) || d=$c
  ((g >= d)) || g=$d
  echo "$j $c $d $g" >"$marks"
}

# kill_delay KILL_AT MARKS: the microseconds after the start at which a run with that kill
# number is killed: 0-199 before the journal, 200-549 while it is there with the log,
# 550-799 from the commit point to the journal's removal, 800-949 from there to the end,
# 950-999 just after the end.
kill_delay() {
  local k=$1 j c d g
  read -r j c d g <"$2"
  local -a at=(0 200 550 800 950 1000) moment=(0 "$j" "$c" "$d" "$g" $((g + g / 10)))
  local i=0
  while ((i < 4 && k >= at[i + 1])); do i=$((i + 1)); done
  echo $((moment[i] + (moment[i + 1] - moment[i]) * (k - at[i]) / (at[i + 1] - at[i])))
}

# landing SIDE LOG MARKS: where in the night a kill left the side's board (LOG: the log's
# name before the run, if it had one).
landing() {
  local board="$1/tree/board" journal=no log=no
  case $(cat "$3") in killed*) ;; *) echo "after its end"; return ;; esac
  [ -n "$2" ] || { echo "during a night without a log"; return; }
  [ ! -e "$board/VESTRA.JNL" ] || journal=yes
  [ ! -e "$board/$2" ] || log=yes
  case $journal$log in
    noyes) echo "before the journal" ;;
    yesyes) echo "in flight" ;;
    yesno) echo "after the commit" ;;
    nono) echo "after the journal's removal" ;;
  esac
}

# follow_run BOARD WAITED: in run_linux or run_windows, once the run's process is found (or
# not), follows it on BOARD (its marks, the kill), waits for WAITED and sets the caller's
# status, and for a kill tells where it landed. Uses the caller's side, r, how, pid, started,
# delay and log.
follow_run() {
  local board=$1 waited=$2
  if [ -n "$pid" ]; then
    follow "$board" "$log" "$pid" "$started" "$side/marks.$r" ${delay:+"$delay"}
  elif [ "$how" = watch ]; then
    echo "0 0 0 0" >"$side/marks.$r"
  else
    echo "ended before it was seen" >"$side/marks.$r"
  fi
  wait "$waited" || status=$?
  [ "$how" != kill ] || landing "$side" "$log" "$side/marks.$r" >"$side/landing.$r"
}

# run_linux SIDE R [HOW]: run R of the side's case on the Linux build. HOW is empty (the run
# alone), screen (the night_screen driver instead of vestra), again or locked (the run once
# more, or while another process holds the board's lock: outputs R.again, R.locked), watch
# (alone, its course in marks.R), kill (killed as the run's start file says, aimed by
# ref/marks.R) or twice (two processes at the same moment: outputs R.a, R.b).
run_linux() {
  local side=$1 r=$2 how=${3:-} mode clock
  local run="$side/runs/$r" board="$side/tree/board" tag=$2
  mode=$(cat "$run/archiver") clock=$(cat "$run/clock")
  local path=$PATH
  [ "$mode" = absent ] || path="$work/bin-linux:$PATH"
  local -a words
  mapfile -t words <"$run/words"
  local -a command=(faketime -f "$clock" "$linux" "${words[@]}")
  [ "$how" != screen ] || command=("$linux_screen" "$board" "$run")
  case $how in again | locked) tag=$r.$how ;; esac
  [ "$how" != locked ] || command=(flock "$board" "${command[@]}")
  local status=0
  case $how in
    "" | screen | again | locked)
      (cd "$board" && PATH=$path VESTRA_DIFF_PKZIP=$mode VESTRA_DIFF_CALLS=$side/calls \
         TZ=UTC LC_ALL=C.UTF-8 timeout -k 10 "$run_timeout" "${command[@]}") \
        >"$side/out.$tag" 2>"$side/err.$tag" </dev/null || status=$?
      ;;
    watch | kill)
      # faketime starts the program as a child of its own, which is the run to follow (it
      # may not have become vestra yet when it is first seen: a kill then comes before the
      # start). faketime itself is never killed: it removes its shared memory as it ends.
      local started faketime pid="" delay="" start log
      read -r start <"$run/start"
      log=$(log_name "$board")
      [ "$how" != kill ] || delay=$(kill_delay "${start#kill }" "${side%/*}/ref/marks.$r")
      now_us
      started=$REPLY
      (cd "$board" && PATH=$path VESTRA_DIFF_PKZIP=$mode VESTRA_DIFF_CALLS=$side/calls \
         TZ=UTC LC_ALL=C.UTF-8 exec "${command[@]}") >"$side/out.$tag" 2>"$side/err.$tag" </dev/null &
      faketime=$!
      while [ -z "$pid" ] && alive "$faketime"; do
        read -r pid _ 2>/dev/null <"/proc/$faketime/task/$faketime/children" || true
      done
      follow_run "$board" "$faketime"
      ;;
    twice)
      local first second
      (cd "$board" && PATH=$path VESTRA_DIFF_PKZIP=$mode VESTRA_DIFF_CALLS=$side/calls \
         TZ=UTC LC_ALL=C.UTF-8 timeout -k 10 "$run_timeout" "${command[@]}") \
        >"$side/out.$r.a" 2>"$side/err.$r.a" </dev/null &
      first=$!
      (cd "$board" && PATH=$path VESTRA_DIFF_PKZIP=$mode VESTRA_DIFF_CALLS=$side/calls \
         TZ=UTC LC_ALL=C.UTF-8 timeout -k 10 "$run_timeout" "${command[@]}") \
        >"$side/out.$r.b" 2>"$side/err.$r.b" </dev/null &
      second=$!
      local a=0 b=0
      wait "$first" || a=$?
      wait "$second" || b=$?
      status="$a $b"
      ;;
  esac
  echo "$status" >"$side/status.$tag"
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

# run_windows SIDE R [HOW]: the same on the Windows build, from a nightly batch (in code
# page 437, as a DOS batch is) through wine's cmd.exe. HOW as for run_linux but for again
# and locked. A watched or killed run starts a copy of vestra.exe of its own, so that its
# process can be told from every other; its course starts when that process is first seen.
# The kill is SIGKILL to wine's process of the program: as with a Windows process that is
# terminated, no code of the program runs any more, and wine's server closes its handles
# and abandons its mutex.
run_windows() {
  local side=$1 r=$2 how=${3:-} mode clock
  local run="$side/runs/$r"
  mode=$(cat "$run/archiver") clock=$(cat "$run/clock")
  local tail program exe=$win_windows
  tail=$(paste -sd ' ' "$run/words")
  if [ "$how" = watch ] || [ "$how" = kill ]; then
    mkdir -p "$side/bin"
    cp "$windows" "$side/bin/vestra.exe"
    exe=$(win_of "$side/bin/vestra.exe")
  fi
  if [ "$how" = screen ]; then
    program="$win_screen $(win_of "$side/tree/board") $(win_of "$run")"
  else
    program="$exe $(batch_text "$tail")"
  fi
  {
    printf '%s\r\n' '@echo off' "cd /d $(win_of "$side/tree/board")"
    [ "$mode" = absent ] || printf '%s\r\n' "set PATH=$(win_of "$work/bin-windows");%PATH%"
    printf '%s\r\n' "set VESTRA_DIFF_PKZIP=$mode" "set VESTRA_DIFF_CALLS=$(win_of "$side/calls")" \
      "$program" 'exit /b %ERRORLEVEL%'
  } | iconv -f UTF-8 -t CP437 >"$side/run.$r.bat"
  local -a batch=(timeout -k 10 "$run_timeout" faketime -f "$clock" "$wine_run" cmd /c
    "$(win_of "$side/run.$r.bat")")
  local status=0
  case $how in
    "" | screen)
      TZ=UTC LC_ALL=C.UTF-8 "${batch[@]}" >"$side/out.$r" 2>"$side/err.$r" </dev/null || status=$?
      ;;
    watch | kill)
      local started pid="" delay="" start log
      log=$(log_name "$side/tree/board")
      read -r start <"$run/start"
      [ "$how" != kill ] || delay=$(kill_delay "${start#kill }" "${side%/*}/wrf/marks.$r")
      note_processes
      TZ=UTC LC_ALL=C.UTF-8 "${batch[@]}" >"$side/out.$r" 2>"$side/err.$r" </dev/null &
      local running=$!
      while [ -z "$pid" ] && alive "$running"; do
        new_process "$exe"
        pid=$REPLY
        [ -n "$pid" ] || pause_us 200
      done
      now_us
      started=$REPLY
      follow_run "$side/tree/board" "$running"
      ;;
    twice)
      TZ=UTC LC_ALL=C.UTF-8 "${batch[@]}" >"$side/out.$r.a" 2>"$side/err.$r.a" </dev/null &
      local first=$!
      TZ=UTC LC_ALL=C.UTF-8 "${batch[@]}" >"$side/out.$r.b" 2>"$side/err.$r.b" </dev/null &
      local second=$! a=0 b=0
      wait "$first" || a=$?
      wait "$second" || b=$?
      status="$a $b"
      ;;
  esac
  echo "$status" >"$side/status.$r"
}

# state DIR...: every entry with its size, modification time, link target and contents.
state() {
  local d
  for d in "$@"; do
    (cd "$d" && find . -mindepth 1 -printf '%y %P %s %T@ %l\n' | LC_ALL=C sort &&
      find . -type f -print0 | LC_ALL=C sort -z | xargs -0r sha1sum)
  done
}
is_option_run() { grep -qxF -e --help -e -h -e --version -e --history -e --dry-run -e '/?' "$1"; }

# make_sides DIR N SIDE...: case N on each side, and the Linux meaning of the words on the
# Linux ones.
make_sides() {
  local dir=$1 n=$2 side r
  shift 2
  for side in "$@"; do
    "$generator" "$seed" "$n" "$dir/$side" "$other_base/$n/$side" >"$dir/case.$side"
    : >"$dir/$side/calls"
    case $side in
      win | wsc | wrf) ;;
      *)
        for r in "$dir/$side"/runs/*/; do
          linux_meaning "$r/words" >"$r/words.mapped" && mv "$r/words.mapped" "$r/words"
        done
        ;;
    esac
  done
}

# same_as_one_of SIDE HOST REFERENCES...: the side's trees (and, for a race, its exit
# statuses) against each reference's that was made; prints the differences from each when
# none is the same, and the matching one's name to SIDE/outcome.
same_as_one_of() {
  local side=$1 host=$2 ref found="" report reports=""
  shift 2
  local dir=${side%/*} n
  n=${dir##*-}
  for ref in "$@"; do
    [ -d "$dir/$ref" ] || continue
    report=$(
      compare_trees "$dir/$ref/tree" "$side/tree" "board" "$ref" "$host"
      compare_trees "$other_base/$n/$ref" "$other_base/$n/${side##*/}" "other file system" \
        "$ref" "$host"
      if [ -e "$side/status.1" ] && [ "$(wc -w <"$side/status.1")" = 2 ]; then
        local expected actual
        expected=$(cat "$dir/$ref"/status.1* | tr ' ' '\n' | sort | paste -sd ' ')
        actual=$(tr ' ' '\n' <"$side/status.1" | sort | paste -sd ' ')
        [ "$expected" = "$actual" ] || echo "exit statuses $actual, where $ref has $expected"
      fi
    )
    if [ -z "$report" ]; then
      found=$ref
      break
    fi
    reports+=$(printf '%s\n' "  against $ref:" "$report" | sed 's/^/  /')$'\n'
  done
  if [ -n "$found" ]; then
    echo "$found" >"$side/outcome"
  else
    echo "$host: the trees are none of $*"
    printf '%s' "$reports"
  fi
}

# The help of each host: --help on an empty board, as a run and as a screen run.
help_dir="$work/help"
for side in lin win lsc wsc; do
  mkdir -p "$help_dir/$side/tree/board" "$help_dir/$side/runs/1"
  printf '%s\n' '2026-12-22 23:59:30' >"$help_dir/$side/runs/1/clock"
  printf '%s\n' --help >"$help_dir/$side/runs/1/words"
  printf '%s\n' absent >"$help_dir/$side/runs/1/archiver"
  printf '%s\n' normal >"$help_dir/$side/runs/1/start"
  : >"$help_dir/$side/calls"
done
run_linux "$help_dir/lin" 1
run_windows "$help_dir/win" 1
run_linux "$help_dir/lsc" 1 screen
run_windows "$help_dir/wsc" 1 screen
help_report=$(
  for side in lin win lsc wsc; do
    [ "$(cat "$help_dir/$side/status.1")" = 0 ] || echo "$side: --help ends with $(cat "$help_dir/$side/status.1")"
    [ -z "$(listing "$help_dir/$side/tree/board")" ] ||
      echo "$side: --help leaves: $(listing "$help_dir/$side/tree/board" | paste -sd ' ')"
  done
  compare_files <(help_lines_of_the_host "$help_dir/lin/out.1") \
    <(help_lines_of_the_host "$help_dir/win/out.1") "the help beyond the lines that name the host's own"
)

# run_case N: makes case N on its sides, runs it, writes the differences to case-N/report.
run_case() {
  local n=$1 side r runs start kind=normal
  local dir="$work/case-$n"
  rm -rf "$dir" "${other_base:?}/$n"
  mkdir -p "$dir"
  # Side names of one length, so that paths on the other file system are as long on each.
  make_sides "$dir" "$n" lin win lsc wsc
  mv "$dir/case.lin" "$dir/case.txt"
  read -r start <"$dir/lin/runs/1/start"
  case $start in
    kill*) kind=killed ;;
    twice) kind=race ;;
  esac
  runs=$(find "$dir/lin/runs" -mindepth 1 -maxdepth 1 | wc -l)
  local -a option_runs=()

  case $kind in
    normal)
      for ((r = 1; r <= runs; r++)); do
        for side in lin win lsc wsc; do
          put_before "$dir/$side/runs/$r/before" "$dir/$side/tree"
          if is_option_run "$dir/$side/runs/$r/words"; then
            state "$dir/$side/tree" "$other_base/$n/$side" >"$dir/$side/state.$r"
          fi
        done
        run_linux "$dir/lin" "$r"
        run_windows "$dir/win" "$r"
        run_linux "$dir/lsc" "$r" screen
        run_windows "$dir/wsc" "$r" screen
        for side in lin win lsc wsc; do
          [ -e "$dir/$side/state.$r" ] || continue
          option_runs+=("$r")
          state "$dir/$side/tree" "$other_base/$n/$side" >"$dir/$side/state.$r.after"
        done
      done
      ;;
    killed)
      make_sides "$dir" "$n" ref rf2 wrf
      local error_log
      error_log=$(find "$dir/lin/tree/board" -maxdepth 1 -iname VESTRA.ERR -type f -printf '%s' -quit)
      run_linux "$dir/ref" 1 watch
      run_linux "$dir/rf2" 1
      run_linux "$dir/rf2" 1 again
      without_first_record "$dir" "$n" "${error_log:-0}"
      run_windows "$dir/wrf" 1 watch
      run_linux "$dir/lin" 1 kill
      run_windows "$dir/win" 1 kill
      for side in lin win; do
        mkdir -p "$dir/$side/after-the-kill"
        cp -a "$dir/$side/tree" "$dir/$side/after-the-kill/"
      done
      run_linux "$dir/lin" 2
      run_windows "$dir/win" 2
      run_linux "$dir/lsc" 1 screen
      run_windows "$dir/wsc" 1 screen
      ;;
    race)
      make_sides "$dir" "$n" rfl lrf rf2
      run_linux "$dir/rfl" 1
      run_linux "$dir/rfl" 1 locked
      run_linux "$dir/lrf" 1 locked
      run_linux "$dir/lrf" 1
      run_linux "$dir/rf2" 1
      run_linux "$dir/rf2" 1 again
      run_linux "$dir/lin" 1 twice
      run_windows "$dir/win" 1 twice
      run_linux "$dir/lsc" 1 screen
      run_windows "$dir/wsc" 1 screen
      ;;
  esac

  {
    local compared=$runs
    [ "$kind" = normal ] || compared=1
    for ((r = 1; r <= compared; r++)); do
      local ls ws words_l=$dir/lin/runs/$r/words words_w=$dir/win/runs/$r/words
      if [ "$kind" = normal ]; then
        ls=$(cat "$dir/lin/status.$r") ws=$(cat "$dir/win/status.$r")
        [ "$ls" = "$ws" ] || echo "run $r: exit status $ls on Linux, $ws on Windows"
        compare_files <(normalise_output "$dir/lin/out.$r" "$words_l" "$help_dir/lin/out.1") \
          <(normalise_output "$dir/win/out.$r" "$words_w" "$help_dir/win/out.1") "run $r: the output"
        compare_files <(normalise_error_output "$dir/lin/err.$r") \
          <(normalise_error_output "$dir/win/err.$r") "run $r: the error output"
      fi
      if screens_compared "$dir" "$r"; then
        compare_files <(normalise_output "$dir/lsc/out.$r" "$words_l" "$help_dir/lsc/out.1") \
          <(normalise_output "$dir/wsc/out.$r" "$words_w" "$help_dir/wsc/out.1") "run $r: the screen"
      fi
      compare_files <(normalise_error_output "$dir/lsc/err.$r") \
        <(normalise_error_output "$dir/wsc/err.$r") "run $r: the error output of the screen run"
    done
    for r in $(printf '%s\n' "${option_runs[@]}" | sort -u); do
      for side in lin win lsc wsc; do
        [ -e "$dir/$side/state.$r" ] || continue
        cmp -s "$dir/$side/state.$r" "$dir/$side/state.$r.after" && continue
        echo "run $r: an option run changed files on side $side (< before, > after):"
        diff "$dir/$side/state.$r" "$dir/$side/state.$r.after" | grep '^[<>]' | head -8 |
          sed -e 's/^/    /' -e 's/^\(    > d .*\)$/\1 (a directory changed: a name in it came or went)/'
      done
    done
    compare_files "$dir/lin/calls" "$dir/win/calls" "the PKZIP calls"
    case $kind in
      normal)
        compare_trees "$dir/lin/tree" "$dir/win/tree" "board"
        compare_trees "$other_base/$n/lin" "$other_base/$n/win" "other file system"
        ;;
      killed)
        # The Windows run without a kill is any other run.
        ls=$(cat "$dir/ref/status.1") ws=$(cat "$dir/wrf/status.1")
        [ "$ls" = "$ws" ] || echo "the run without a kill: exit status $ls on Linux, $ws on Windows"
        compare_files <(side_paths <"$dir/ref/out.1") <(side_paths <"$dir/wrf/out.1") \
          "the run without a kill: the output"
        compare_files <(normalise_error_output "$dir/ref/err.1") \
          <(normalise_error_output "$dir/wrf/err.1") "the run without a kill: the error output"
        compare_trees "$dir/ref/tree" "$dir/wrf/tree" "the run without a kill: board"
        compare_trees "$other_base/$n/ref" "$other_base/$n/wrf" \
          "the run without a kill: other file system"
        # shellcheck disable=SC2086
        same_as_one_of "$dir/lin" Linux $outcomes_of_killed
        # shellcheck disable=SC2086
        same_as_one_of "$dir/win" Windows $outcomes_of_killed
        for side in lin win; do
          local left
          left=$(find "$dir/$side/tree/board" -maxdepth 1 \( -iname VESTRA.JNL -o -iname 'LOG*.AN$' \
            -o -iname 'LOG*.AS$' \) -printf '%f ')
          [ -z "$left" ] || echo "$side: left after the next run: $left"
        done
        ;;
      race)
        # shellcheck disable=SC2086
        same_as_one_of "$dir/lin" Linux $outcomes_of_race
        # shellcheck disable=SC2086
        same_as_one_of "$dir/win" Windows $outcomes_of_race
        ;;
    esac
    compare_trees "$dir/lsc/tree" "$dir/wsc/tree" "board of the screen runs"
    compare_trees "$other_base/$n/lsc" "$other_base/$n/wsc" "other file system of the screen runs"
  } >"$dir/report" 2>&1 || true

  local how=""
  case $kind in
    killed)
      how=", killed: Linux $(cat "$dir/lin/landing.1") ($(cat "$dir/lin/outcome" 2>/dev/null || echo -)),"
      how+=" Windows $(cat "$dir/win/landing.1") ($(cat "$dir/win/outcome" 2>/dev/null || echo -))"
      {
        echo "Linux $(cat "$dir/lin/landing.1")"
        echo "Windows $(cat "$dir/win/landing.1")"
      } >"$work/landing-$n"
      ;;
    race)
      how=", race: Linux $(cat "$dir/lin/status.1") ($(cat "$dir/lin/outcome" 2>/dev/null || echo -)),"
      how+=" Windows $(cat "$dir/win/status.1") ($(cat "$dir/win/outcome" 2>/dev/null || echo -))"
      ;;
  esac
  write_summary "$n" "$runs" lin "$linux_build $windows $windows_screen $wine_run" "$how"
}

start=$SECONDS
last=$((first + cases - 1))
echo "seed $seed, cases $first to $last, $jobs at a time"
different=0
if [ -n "$help_report" ]; then
  echo "DIFFERENT: the help of the two builds"
  printf '%s\n' "$help_report" | sed 's/^/  /'
  different=1
fi
before_each_case=forget_dead_clocks
run_all_cases
if compgen -G "$work/landing-*" >/dev/null; then
  echo "where the kills landed:"
  cat "$work"/landing-* | sort | uniq -c | sed 's/^/  /'
fi
end_report "$start"
