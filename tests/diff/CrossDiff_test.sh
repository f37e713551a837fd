#!/usr/bin/env bash
# Random nights, a cross build against the native one. Each case is a random board
# (random_board of the native build, from the seed and the case number) with one or more
# runs. Each run goes to the native vestra on one copy of the board and to the cross-built
# vestra, through its emulator, on another, both at the run's frozen clock (faketime, which
# moves the emulated program's clock as well) and with a PKZIP stand-in that moves the file,
# fails, or takes nothing, or with none at all. Every file of the two trees (and of the
# directory on another file system) must be the same byte for byte, and so must the exit
# statuses, the output, the error output and the PKZIP calls: the two builds are the same
# program on the same kind of host. night_screen of each build runs the same nights
# in-process on two more copies and prints the final screen, which must be the same too.
#
# The boards are dated 1980 to 2099 and hold fixed names in other letter cases, where a
# 32-bit build without 64-bit times and offsets goes wrong. A killed run and a race are
# about the host's scheduler, which the Windows differential covers: here each run of such
# a case goes once, in order, like those of any other case.
#
# Usage: CrossDiff_test.sh [--seed S] [--cases N] [--first K] [--jobs J] [--keep DIR]
#                          NATIVE_BUILD CROSS_VESTRA CROSS_NIGHT_SCREEN EMULATOR
#   NATIVE_BUILD  the native build directory: vestra, tests/random_board, tests/night_screen
#   EMULATOR      the command that runs the cross build's programs, one word with blanks
#                 ("qemu-arm -L /usr/arm-linux-gnueabihf")
#   --cases N --first K   cases K to K+N-1 (default 1 to 100) of seed S (default 1)
#   --jobs J     cases run J at a time (default 4)
#   --keep DIR   keep every case's directories in DIR (default: only while running)
# Replay one case with --first K --cases 1 --keep DIR: the differences are printed, and the
# boards and outputs stay in DIR/case-K (nat, crs: the program; nsc, csc: the screen runs).
# Exit status 77: skipped (no faketime, or no native build to compare with).
set -euo pipefail

self="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
# shellcheck source=tests/diff/common.sh
source "$(dirname "$self")/common.sh"
parse_options "$@"
native_build=$(absolute "${operands[0]}") cross=$(absolute "${operands[1]}")
cross_screen=$(absolute "${operands[2]}")
read -r -a emulator <<<"${operands[3]}"
native=$native_build/vestra
generator=$native_build/tests/random_board
native_screen=$native_build/tests/night_screen
side_names="native cross"

# The library preloaded, not the faketime wrapper: the wrapper's semaphores, left behind by
# any run that ended without it, make every later wrapper of the same pid fail.
libfaketime=""
for f in "/usr/lib/$(uname -m)-linux-gnu/faketime/libfaketime.so.1" /usr/lib/faketime/libfaketime.so.1; do
  [ -r "$f" ] && libfaketime=$f && break
done
[ -n "$libfaketime" ] || { echo "SKIP: faketime is not installed"; exit 77; }
for program in "$native" "$generator" "$native_screen"; do
  [ -x "$program" ] || { echo "SKIP: no $program (build the default preset first)"; exit 77; }
done
"${emulator[@]}" "$cross" --version >/dev/null ||
  { echo "the emulator (${emulator[*]}) does not run $cross" >&2; exit 1; }

make_work vestra-cross
make_linux_pkzip "$work/bin"

run_timeout=120  # a hung run is reported as a difference, not waited for

# The sides' own directories appear in paths of the other file system: in the error output,
# and in what --dry-run prints and shows.
side_paths() { sed 's#\([\\/]\)\(nat\|crs\|nsc\|csc\)\([\\/ ]\|$\)#\1SIDE\3#g'; }

# The library leaves a shared memory segment and a semaphore named after the pid of the
# process it is preloaded into (qemu), which make a later process of that pid fail: each
# frozen run removes its own pid's, before and after.
forget_clock() { rm -f "/dev/shm/faketime_shm_$1" "/dev/shm/sem.faketime_sem_$1"; }
# shellcheck disable=SC2016
frozen_start='rm -f "/dev/shm/faketime_shm_$$" "/dev/shm/sem.faketime_sem_$$"; echo $$ >"$0"; exec "$@"'

# run SIDE R PROGRAM...: run R of the side's case: PROGRAM with the run's words, in the
# board, at the run's clock; or, for a screen side, PROGRAM with the board and the run.
run() {
  local side=$1 r=$2 mode clock
  shift 2
  local run="$side/runs/$r" board="$side/tree/board"
  mode=$(cat "$run/archiver") clock=$(cat "$run/clock")
  local path=$PATH
  [ "$mode" = absent ] || path="$work/bin:$PATH"
  local -a words command
  mapfile -t words <"$run/words"
  case ${side##*/} in
    nsc | csc) command=("$@" "$board" "$run") ;;
    *)
      command=(sh -c "$frozen_start" "$side/pid.$r"
        env LD_PRELOAD="$libfaketime" FAKETIME="$clock" "$@" "${words[@]}")
      ;;
  esac
  local status=0
  (cd "$board" && PATH=$path VESTRA_DIFF_PKZIP=$mode VESTRA_DIFF_CALLS=$side/calls \
     TZ=UTC LC_ALL=C.UTF-8 timeout -k 10 "$run_timeout" "${command[@]}") \
    >"$side/out.$r" 2>"$side/err.$r" </dev/null || status=$?
  [ ! -s "$side/pid.$r" ] || forget_clock "$(cat "$side/pid.$r")"
  echo "$status" >"$side/status.$r"
}

# run_case N: makes case N on its sides, runs it, writes the differences to case-N/report.
run_case() {
  local n=$1 side r runs
  local dir="$work/case-$n"
  rm -rf "$dir" "${other_base:?}/$n"
  mkdir -p "$dir"
  for side in nat crs nsc csc; do
    "$generator" "$seed" "$n" "$dir/$side" "$other_base/$n/$side" >"$dir/case.txt"
    : >"$dir/$side/calls"
  done
  runs=$(find "$dir/nat/runs" -mindepth 1 -maxdepth 1 | wc -l)
  for ((r = 1; r <= runs; r++)); do
    for side in nat crs nsc csc; do put_before "$dir/$side/runs/$r/before" "$dir/$side/tree"; done
    run "$dir/nat" "$r" "$native"
    run "$dir/crs" "$r" "${emulator[@]}" "$cross"
    run "$dir/nsc" "$r" "$native_screen"
    run "$dir/csc" "$r" "${emulator[@]}" "$cross_screen"
  done

  {
    for ((r = 1; r <= runs; r++)); do
      local pair
      for pair in "nat crs" "nsc csc"; do
        local a=${pair% *} b=${pair#* } what="run $r"
        [ "$a" = nat ] || what="run $r on the screen"
        [ "$(cat "$dir/$a/status.$r")" = "$(cat "$dir/$b/status.$r")" ] ||
          echo "$what: exit status $(cat "$dir/$a/status.$r") native, $(cat "$dir/$b/status.$r") cross"
        compare_files <(side_paths <"$dir/$a/out.$r") <(side_paths <"$dir/$b/out.$r") "$what: the output"
        compare_files <(side_paths <"$dir/$a/err.$r") <(side_paths <"$dir/$b/err.$r") \
          "$what: the error output"
      done
    done
    compare_files "$dir/nat/calls" "$dir/crs/calls" "the PKZIP calls"
    compare_trees "$dir/nat/tree" "$dir/crs/tree" "board"
    compare_trees "$other_base/$n/nat" "$other_base/$n/crs" "other file system"
    compare_trees "$dir/nsc/tree" "$dir/csc/tree" "board of the screen runs"
    compare_trees "$other_base/$n/nsc" "$other_base/$n/csc" "other file system of the screen runs"
  } >"$dir/report" 2>&1 || true

  write_summary "$n" "$runs" nat "$native_build $cross $cross_screen '${emulator[*]}'"
}

start=$SECONDS
last=$((first + cases - 1))
echo "${cross##*/} through ${emulator[*]}: seed $seed, cases $first to $last, $jobs at a time"
different=0
run_all_cases
end_report "$start"
