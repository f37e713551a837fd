#!/usr/bin/env bash
# The crontab line and the systemd service of contrib/, run as written against an installed
# VESTRA (their /usr paths moved into a temporary root, /srv/bbs onto a copy of the example
# board), archive the night into ARCH/SYSLOGS.ZIP through the PKZIP stand-in.
# Usage: scheduling_test.sh CMAKE BUILD-DIR SOURCE-DIR
# shellcheck source=tests/release/common.sh
source "$(dirname "$0")/common.sh"
cmake=$1 build=$2 source=$3
skip_when_emulated "the crontab line and the service"

[ -e "$source/contrib/PKZIP" ] || skip "contrib/PKZIP is not in this tree"
for tool in zip unzip; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done

work=$(scratch_dir)
trap 'rm -rf "$work"' EXIT
root="$work/root"
DESTDIR="$root" "$cmake" --install "$build" --prefix /usr >/dev/null || fail "cmake --install failed"

# The examples name the package's paths and /srv/bbs; point them at the temporary root.
relocate() {
  sed -e "s|/srv/bbs|$2|g" -e "s|/usr/bin/vestra|$root/usr/bin/vestra|g" \
    -e "s|/usr/share/vestra|$root/usr/share/vestra|g" <<<"$1"
}

new_board() {
  local board="$work/$1"
  mkdir -p "$board"
  cp -R "$root/usr/share/vestra/example-board/." "$board/"
  echo "$board"
}

# What one night leaves on the example board when everything went well.
check_night() {
  local board=$1 what=$2 entries
  [ ! -e "$board/SYSTEM.LOG" ] || fail "$what: SYSTEM.LOG is still there"
  [ ! -e "$board/VESTRA.ERR" ] || fail "$what: VESTRA.ERR was written: $(tr -d '\r' <"$board/VESTRA.ERR")"
  [ -f "$board/ARCH/SYSLOGS.ZIP" ] || fail "$what: no ARCH/SYSLOGS.ZIP"
  entries=$(unzip -Z1 "$board/ARCH/SYSLOGS.ZIP")
  grep -Eqx '[0-9]{6}\.LOG' <<<"$entries" || fail "$what: SYSLOGS.ZIP holds '$entries'"
  unzip -p "$board/ARCH/SYSLOGS.ZIP" "$entries" | cmp -s - "$root/usr/share/vestra/example-board/SYSTEM.LOG" ||
    fail "$what: the zipped log is not the night's log"
  [ -z "$(find "$board" -maxdepth 1 -iname '[0-9][0-9][0-9][0-9][0-9][0-9].LOG')" ] ||
    fail "$what: a dated log is left in the board directory"
  local f
  for f in VESTRA.UPL VESTRA.DWL VESTRA.WHO LOGUPL.ANS LOGUPL.ASC LOGCAL.ANS LOGCAL.ASC \
      LOGDWL.ANS LOGDWL.ASC; do
    [ -s "$board/$f" ] || fail "$what: $f is missing or empty"
  done
  for f in VESTRA.SU1 VESTRA.SU2 VESTRA.SU3; do
    [ "$(wc -c <"$board/$f")" -eq 10 ] || fail "$what: $f is not 10 bytes"
  done
}

# The crontab line: its command after the five time fields, with a logger that records
# being called (it runs only when vestra fails).
stubs="$work/stubs"
mkdir -p "$stubs"
printf '#!/bin/sh\necho "$*" >>"%s"\n' "$work/logger.calls" >"$stubs/logger"
chmod +x "$stubs/logger"
line=$(grep -v '^#' "$source/contrib/vestra.crontab" | grep -v '^[[:space:]]*$')
[ "$(wc -l <<<"$line")" -eq 1 ] || fail "vestra.crontab holds more than one entry"
read -r minute hour day month weekday command <<<"$line"
[ "$minute $hour $day $month $weekday" = "55 23 * * *" ] || fail "crontab schedule is '$minute $hour $day $month $weekday'"
board=$(new_board cron)
status=0
env -i HOME="$work" PATH="$stubs:/usr/bin:/bin" sh -c "$(relocate "$command" "$board")" || status=$?
[ "$status" -eq 0 ] || fail "the crontab command exited $status"
[ ! -e "$work/logger.calls" ] || fail "the crontab command called logger: $(cat "$work/logger.calls")"
[ -s "$board/vestra.out" ] || fail "the crontab command left no vestra.out"
check_night "$board" crontab

# The systemd service: WorkingDirectory, Environment and ExecStart as a oneshot runs them.
service=$(cat "$source/contrib/vestra-nightly.service")
value() { sed -n "s/^$1=//p" <<<"$service"; }
[ "$(value Type)" = oneshot ] || fail "the service is not a oneshot"
board=$(new_board systemd)
directory=$(relocate "$(value WorkingDirectory)" "$board")
environment=$(relocate "$(value Environment)" "$board")
read -r -a exec_start <<<"$(relocate "$(value ExecStart)" "$board")"
status=0
(cd "$directory" && env -i HOME="$work" "$environment" "${exec_start[@]}" >/dev/null) || status=$?
[ "$status" -eq 0 ] || fail "the service's ExecStart exited $status"
check_night "$board" systemd

if command -v systemd-analyze >/dev/null; then
  units="$work/units"
  mkdir -p "$units"
  relocate "$service" "$board" | grep -v '^\(User\|Group\)=' >"$units/vestra-nightly.service"
  cp "$source/contrib/vestra-nightly.timer" "$units/"
  report=$(cd "$units" && systemd-analyze verify --man=no ./vestra-nightly.service ./vestra-nightly.timer 2>&1) ||
    fail "systemd-analyze verify: $report"
  [ -z "$report" ] || fail "systemd-analyze verify: $report"
fi
echo "scheduling examples run as written"
