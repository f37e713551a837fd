# shellcheck shell=bash
# What the differentials (WindowsDiff_test.sh, CrossDiff_test.sh) share: their options and
# scratch directories, putting a run's new files into a board, and comparing two trees or two
# files. Sourced; the caller sets `side_names` (the names of the two sides it compares, as the
# reports show them: "Linux Windows").

# parse_options ARG...: the options both take into seed, cases, first, jobs and keep, and
# their four operands into `operands`. Anything else prints the script's usage and exits 2.
parse_options() {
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
  operands=("$@")
}
absolute() { [ -e "$1" ] && echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")" || echo "$1"; }

# make_work PREFIX: `work`, the scratch directory (the --keep directory, or a new one), and
# `other_base`, one on another file system (/dev/shm beside the disk, where there is one);
# both go at exit unless kept.
make_work() {
  if [ -n "$keep" ]; then
    mkdir -p "$keep"
    work=$(cd "$keep" && pwd)
  else
    work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  fi
  if [ -d /dev/shm ] && [ "$(stat -c %d /dev/shm)" != "$(stat -c %d "$work")" ]; then
    other_base=$(mktemp -d "/dev/shm/$1.XXXXXX")
  else
    other_base=$(mktemp -d "$work/other.XXXXXX")
  fi
  trap '[ -n "$keep" ] || rm -rf "$work" "$other_base"' EXIT
}

# run_all_cases: run_case for cases first to last, `jobs` at a time, each after the command
# in `before_each_case` where the caller sets one; then every case's summary in order. Adds
# the cases that differ or did not finish to `different`.
run_all_cases() {
  local n running=0 summary
  for ((n = first; n <= last; n++)); do
    if [ "$running" -ge "$jobs" ]; then
      wait -n || true
      running=$((running - 1))
    fi
    [ -z "${before_each_case:-}" ] || "$before_each_case"
    run_case "$n" &
    running=$((running + 1))
  done
  wait || true

  for ((n = first; n <= last; n++)); do
    summary="$work/summary-$n"
    if [ ! -e "$summary" ]; then
      echo "DIFFERENT: case $n of seed $seed did not finish"
      different=$((different + 1))
    else
      cat "$summary"
      ! grep -q '^DIFFERENT' "$summary" || different=$((different + 1))
    fi
  done
}

# write_summary N RUNS SIDE REPLAY [HOW]: case N's summary from case-N/report: DIFFERENT with
# HOW (", killed: ..."), the report and the command that replays the case (REPLAY, its words
# after the options); or "same" with HOW, or with the exit statuses of SIDE's RUNS runs where
# there is no HOW. The case's directories go unless kept.
write_summary() {
  local n=$1 runs=$2 side=$3 replay=$4 how=${5:-} dir="$work/case-$1" statuses
  if [ -s "$dir/report" ]; then
    {
      echo "DIFFERENT: $(cat "$dir/case.txt")"
      [ -z "$how" ] || echo "  ${how#, }"
      sed 's/^/  /' "$dir/report"
      echo "  replay: bash $self --seed $seed --first $n --cases 1 --keep DIR $replay"
    } >"$work/summary-$n"
  else
    if [ -n "$how" ]; then
      echo "same: case $n$how"
    else
      statuses=$(for ((run = 1; run <= runs; run++)); do printf ' %s' "$(cat "$dir/$side/status.$run")"; done)
      echo "same: case $n (exit status$statuses)"
    fi >"$work/summary-$n"
    [ -n "$keep" ] || rm -rf "$dir"
  fi
  [ -n "$keep" ] || rm -rf "${other_base:?}/$n"
}

# end_report START: the closing line, with the seconds since START; its status is 0 when no
# case differed.
end_report() {
  echo "seed $seed, cases $first to $last: $different of $cases different ($((SECONDS - $1)) s)"
  [ -z "$keep" ] || echo "kept in $work and $other_base"
  [ "$different" -eq 0 ]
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

# A journal that a night leaves for the next run (a failure after its commit point) names
# the log by the identity of a file on its host (device and inode; volume serial and file
# index), which no two copies of a board share, and its check sums cover those: they are
# left out.
journal_text() { sed -e 's/^log [0-9]* [0-9]* [0-9]* /log (identity) /' -e '/^check /d' "$1"; }
same_file() {  # A B
  cmp -s "$1" "$2" && return 0
  case ${1##*/} in
    [Vv][Ee][Ss][Tt][Rr][Aa].[Jj][Nn][Ll]) cmp -s <(journal_text "$1") <(journal_text "$2") ;;
    *) return 1 ;;
  esac
}

# listing DIR: every entry below DIR with its kind (links are not followed: their targets
# differ by side).
listing() { (cd "$1" && find . -mindepth 1 -printf '%y %P\n' | LC_ALL=C sort); }

# compare_trees A B WHAT [A_NAME B_NAME]: prints what differs between the two trees.
compare_trees() {
  local -a names
  read -r -a names <<<"$side_names"
  local a=$1 b=$2 what=$3 an=${4:-${names[0]}} bn=${5:-${names[1]}} line kind path
  if ! diff <(listing "$a") <(listing "$b") >/dev/null; then
    echo "$what: entries differ (< $an, > $bn):"
    diff <(listing "$a") <(listing "$b") | grep '^[<>]' | sed 's/^/    /' | head -20
  fi
  while IFS= read -r line; do
    kind=${line%% *} path=${line#* }
    [ "$kind" = f ] && [ -f "$b/$path" ] || continue
    same_file "$a/$path" "$b/$path" && continue
    echo "$what: $path differs ($(stat -c %s "$a/$path") bytes on $an, $(stat -c %s "$b/$path") on $bn; $(cmp "$a/$path" "$b/$path" 2>&1 | sed 's/.*: //' | head -1))"
    diff <(cat -v "$a/$path" | head -c 4000) <(cat -v "$b/$path" | head -c 4000) | head -8 |
      sed 's/^/    /'
  done < <(listing "$a")
}

# compare_files A B WHAT: prints a short diff when the two files differ (either may be a
# pipe, read once).
compare_files() {
  local a b
  local -a names
  read -r -a names <<<"$side_names"
  a=$(mktemp "$work/compared.XXXXXX") b=$(mktemp "$work/compared.XXXXXX")
  cat "$1" >"$a"
  cat "$2" >"$b"
  if ! cmp -s "$a" "$b"; then
    echo "$3 differs (< ${names[0]}, > ${names[1]}):"
    diff <(cat -v "$a") <(cat -v "$b") | head -12 | sed 's/^/    /'
  fi
  rm -f "$a" "$b"
}

# The Linux stand-in for PKZIP -M ARCHIVE FILE, into DIRECTORY: the file moves to
# ARCHIVE.ZIP, unless that exists; or it fails with status 1 (VESTRA_DIFF_PKZIP=fail), or
# exits 0 and leaves the file (leave). Each call's option and file name go to the list
# VESTRA_DIFF_CALLS outside the board.
make_linux_pkzip() {
  mkdir -p "$1"
  cat >"$1/PKZIP" <<'PKZIP'
#!/bin/sh
printf '%s %s\r\n' "$1" "$3" >>"$VESTRA_DIFF_CALLS"
case $VESTRA_DIFF_PKZIP in
  fail) exit 1 ;;
  leave) exit 0 ;;
esac
[ -e "$2.ZIP" ] && exit 1
exec mv -- "$3" "$2.ZIP" 2>/dev/null
PKZIP
  chmod +x "$1/PKZIP"
}
