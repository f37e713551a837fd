# shellcheck shell=bash
# Shared checks of the release tests: what an installed VESTRA consists of, and that the
# installed program runs. Sourced by the *_test.sh scripts.
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Ends the test as skipped (ctest's SKIP_RETURN_CODE), with the reason written down for the
# end of ctest's output.
skip() {
  echo "SKIP: $*"
  if [ -n "${VESTRA_SKIP_LOG:-}" ]; then echo "$(basename "$0" .sh): $*" >>"$VESTRA_SKIP_LOG"; fi
  exit 77
}

scratch_dir() {
  local dir
  dir=$(mktemp -d "${TMPDIR:-/tmp}/vestra-release.XXXXXX")
  echo "$dir"
}

# The files an installation holds below its prefix, one per line, sorted.
expected_files() {
  local source=$1
  {
    echo bin/vestra
    echo share/doc/vestra/changelog.gz
    echo share/doc/vestra/copyright
    echo share/man/man1/vestra.1.gz
    [ -e "$source/contrib/PKZIP" ] && echo share/vestra/PKZIP
    (cd "$source/examples/board" && find . -type f ! -name .keep | sed 's|^\./|share/vestra/example-board/|')
    for f in vestra.crontab vestra-nightly.service vestra-nightly.timer render-charts.sh; do
      echo "share/vestra/contrib/$f"
    done
  } | LC_ALL=C sort
}

# Checks an installed tree below `prefix` against the source tree: exactly the expected
# files, with the source's contents and the right modes.
check_installed_tree() {
  local prefix=$1 source=$2
  local actual expected
  actual=$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
  expected=$(expected_files "$source")
  if [ "$actual" != "$expected" ]; then
    diff <(echo "$expected") <(echo "$actual") >&2 || true
    fail "installed files differ from the expected list (< expected, > installed)"
  fi
  [ -d "$prefix/share/vestra/example-board/ARCH" ] || fail "example board lacks its ARCH directory"

  # Compressed as Debian wants it, with gzip -9n: a header without flags (no file name) and
  # with a zero time stamp, so that a rebuild gives the same bytes, and the best-compression
  # mark.
  local pair compressed header
  for pair in share/man/man1/vestra.1.gz:man/vestra.1 \
      share/doc/vestra/changelog.gz:packaging/debian/changelog; do
    compressed=$prefix/${pair%%:*}
    gzip -dc "$compressed" | cmp -s - "$source/${pair#*:}" || fail "${pair%%:*} is not ${pair#*:} compressed"
    header=$(od -An -tx1 -N9 "$compressed" | tr -d ' \n')
    [ "${header:6:10}" = 0000000000 ] && [ "${header:16:2}" = 02 ] ||
      fail "${pair%%:*} is not compressed with gzip -9n (header $header)"
  done

  local installed original
  for pair in share/doc/vestra/copyright:packaging/debian/copyright share/vestra/PKZIP:contrib/PKZIP \
      share/vestra/contrib/vestra.crontab:contrib/vestra.crontab \
      share/vestra/contrib/vestra-nightly.service:contrib/vestra-nightly.service \
      share/vestra/contrib/vestra-nightly.timer:contrib/vestra-nightly.timer \
      share/vestra/contrib/render-charts.sh:contrib/render-charts.sh; do
    installed=$prefix/${pair%%:*}
    original=$source/${pair#*:}
    [ -e "$original" ] || continue
    cmp -s "$installed" "$original" || fail "${pair%%:*} differs from ${pair#*:}"
  done
  while read -r f; do
    cmp -s "$prefix/share/vestra/example-board/$f" "$source/examples/board/$f" ||
      fail "example board file $f differs"
  done < <(cd "$source/examples/board" && find . -type f ! -name .keep)

  local f
  for f in bin/vestra share/vestra/PKZIP share/vestra/contrib/render-charts.sh; do
    [ -e "$prefix/$f" ] || continue
    [ -x "$prefix/$f" ] || fail "$f is not executable"
  done
  while read -r f; do
    case "$f" in bin/vestra | share/vestra/PKZIP | share/vestra/contrib/render-charts.sh) continue ;; esac
    [ ! -x "$prefix/$f" ] || fail "$f is executable"
  done <<<"$expected"
}

# A cross build's tests get the emulator that runs its programs in VESTRA_EMULATOR (words
# separated by blanks); the scripts that start the installed program by its path cannot use
# it and skip.
skip_when_emulated() {
  [ -z "${VESTRA_EMULATOR:-}" ] || { echo "SKIP: $1 starts the installed vestra by its path, which a program of another architecture cannot be without binfmt"; exit 77; }
}

# Runs the installed program in an empty directory: the missing-log end leaves one notice,
# deletes the empty log it probed with and exits 0.
check_installed_program_runs() {
  local binary=$1 dir status
  local -a emulator=()
  read -r -a emulator <<<"${VESTRA_EMULATOR:-}"
  dir=$(scratch_dir)
  status=0
  (cd "$dir" && "${emulator[@]}" "$binary" U D W G >/dev/null 2>&1) || status=$?
  [ "$status" -eq 0 ] || fail "installed vestra exited $status on a board without a log"
  [ ! -e "$dir/SYSTEM.LOG" ] || fail "installed vestra left SYSTEM.LOG behind"
  grep -aq '^System.Log fehlte am [0-9][0-9]-[0-9][0-9]-[0-9]\{4\} um [0-9:]\{8\}'$'\r''$' \
    "$dir/VESTRA.ERR" || fail "installed vestra wrote no missing-log notice"
  [ "$(wc -l <"$dir/VESTRA.ERR")" -eq 1 ] || fail "VESTRA.ERR holds more than one line"
  rm -rf "$dir"
}
