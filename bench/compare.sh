#!/usr/bin/env bash
# The speed yardstick of a whole run, each command timed in turns with its neighbour on the
# same file, so that the drift of a shared machine cancels in the ratio:
#   - `taskset -c CPU vestra ARCH/` beside `taskset -c CPU wc -l` (one processor, as on a
#     one-CPU VPS or a small board computer), and `vestra ARCH/` beside `wc -l` on all the
#     processors the process may use, on a generated sparse log of about MEBIBYTES (default
#     1 GiB), where `vestra U D W ARCH/` runs beside `wc -l` as well;
#   - `vestra U D W ARCH/` on a dense log of the same size (sessions of six lines, whose
#     lists are as large as the log) beside `cat SYSTEM.LOG > FILE` on the same file system:
#     reading the log once and writing as many bytes; and beside the same copy made durable
#     (`sync FILE` after it), as the run makes its lists durable before it renames the log;
#   - a typical night (a 50 KB log, `vestra U D W G ARCH/`) on the disk beside the same
#     night under eatmydata (every sync a no-op), and beside `true`;
# and the peak memory of each. Prints the medians and minimums of the ratios, the targets,
# and the machine's load (uptime) before and after; and beside the night what the disk's
# syncs cost (vestra_syncfloor): one alone, six one after another and six at once.
#
# Usage: bench/compare.sh [MEBIBYTES [RUNS [NIGHT_RUNS]]]
#   MEBIBYTES   size of the large logs (default 1024)
#   RUNS        timed rounds on the large logs, after one warm-up round (default 7)
#   NIGHT_RUNS  timed rounds of the night, after three warm-up rounds (default 201)
# VESTRA_CPU names the processor of the one-processor rows (default: the first one this
# process may use); VESTRA_BIN times another vestra binary (an older build, for a before and
# after).
#
# Builds vestra, the log maker, the timer and the sync measure with the default preset
# (build/default); the last three need Google Benchmark (Debian package libbenchmark-dev) to
# be configured. With VESTRA_PRESET=package the vestra measured is the package build instead
# (build/package: the C++ runtime linked in, as shipped). Needs /usr/bin/time (Debian
# package "time") and taskset; the eatmydata row needs libeatmydata (Debian package
# eatmydata) and is left out without it. The dense log's counts do not fit a counter file:
# its run writes the lists whole and ends on error 6 instead of rolling the counters, as a
# board with that many calls would. Exits with 0 when every run ended with 0, whether or not
# the targets are met, and with 1 when a run failed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
size=${1:-1024}
runs=${2:-7}
night_runs=${3:-201}
build="$top/build/default"
preset=${VESTRA_PRESET:-default}

fail() {
  echo "compare.sh: $*" >&2
  exit 1
}
for n in "$size" "$runs" "$night_runs"; do
  [[ $n =~ ^[1-9][0-9]*$ ]] || fail "not a positive whole number: $n (usage: bench/compare.sh [MEBIBYTES [RUNS [NIGHT_RUNS]]])"
done
[ -x /usr/bin/time ] || fail "/usr/bin/time is missing (apt-get install time)"
wc=$(type -P wc)
true=$(type -P true)
cat=$(type -P cat)
sync=$(type -P sync)
env=$(type -P env)
sh=$(type -P sh)
taskset=$(type -P taskset) || fail "taskset is missing (apt-get install util-linux)"
cpu=${VESTRA_CPU:-$("$taskset" -cp $$ | sed 's/.*: //; s/[-,].*//')}
eatmydata=$(ldconfig -p 2>/dev/null | sed -n 's/.*libeatmydata\.so\.1 .*=> //p' | head -n 1)
load_before=$(uptime | sed 's/.*load average: //')

(cd "$top" && cmake --preset default >/dev/null)
if [ "$preset" != default ]; then (cd "$top" && cmake --preset "$preset" >/dev/null); fi
cmake --build "$top/build/$preset" --target vestra -j6 >/dev/null
[ -f "$build/bench/Makefile" ] || [ -f "$build/bench/build.ninja" ] ||
  fail "no benchmark directory in $build; is Google Benchmark installed (libbenchmark-dev)?"
cmake --build "$build" --target vestra_makelog vestra_runtimer vestra_syncfloor -j6 >/dev/null
vestra=${VESTRA_BIN:-"$top/build/$preset/vestra"}
[ -x "$vestra" ] || fail "no $vestra after building the preset $preset"
makelog="$build/bench/vestra_makelog"
runtimer="$build/bench/vestra_runtimer"
syncfloor="$build/bench/vestra_syncfloor"

# On the checkout's own file system: the lists and the renames meet the file system that a
# board would have, not a memory file system that TMPDIR may be.
work=$(mktemp -d "$build/compare.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A failed run leaves its board as the run left it: show what it recorded.
failed_run() {
  local board=$1
  echo "compare.sh: a vestra run did not end with 0; its board's VESTRA.ERR:" >&2
  cat "$board/VESTRA.ERR" >&2 2>/dev/null || echo "(no VESTRA.ERR)" >&2
  exit 1
}

# field KEY FILE: a value from the log maker's key=value line.
field() { tr ' ' '\n' <"$2" | sed -n "s/^$1=//p"; }
# record5 FILE: the newest value of a counter file, the count the last run stored.
record5() { od -An -td2 -j8 -N2 "$1" | tr -d ' '; }

# --- The large log, on a board with an archive directory --------------------------------
board="$work/board"
mkdir -p "$board/ARCH"
"$makelog" "$size" >"$board/SYSTEM.LOG" 2>"$work/log.counts" || {
  cat "$work/log.counts" >&2
  fail "the log maker failed"
}
sync  # no write-back of the new log during the timed runs
cat "$board/SYSTEM.LOG" >/dev/null  # every run reads it from the page cache

# Before every timed command: the archived log back under its name, everything the runs
# wrote (lists, counter files) gone, so each run meets the board as it was.
cat >"$work/reset-board" <<EOF
#!/bin/sh
set -e
cd '$board'
for dated in ARCH/*.LOG; do
  if [ -e "\$dated" ]; then mv "\$dated" SYSTEM.LOG; fi
done
find . -maxdepth 1 -type f ! -name SYSTEM.LOG -delete
EOF
chmod +x "$work/reset-board"

# One run with every list first: it checks that the run ends normally and counts what the
# log maker says it wrote, and it shows how much the lists receive.
"$runtimer" -n 1 -w 0 -C "$board" -p "$work/reset-board" -- "$vestra" U D W ARCH/ >/dev/null ||
  failed_run "$board"
for pair in SU1:uploads SU2:callers SU3:downloads; do
  stored=$(record5 "$board/VESTRA.${pair%%:*}")
  made=$(field "${pair#*:}" "$work/log.counts")
  [ "$stored" = "$made" ] || fail "the run counted $stored ${pair#*:}, the log maker wrote $made"
done
lists=$(cd "$board" && stat -c '%n %s bytes' VESTRA.UPL VESTRA.DWL VESTRA.WHO | paste -sd ',' | sed 's/,/, /g')

"$runtimer" -n "$runs" -w 1 -C "$board" -p "$work/reset-board" \
  -- "$taskset" -c "$cpu" "$wc" -l SYSTEM.LOG -- "$taskset" -c "$cpu" "$vestra" ARCH/ \
  -- "$wc" -l SYSTEM.LOG -- "$vestra" ARCH/ -- "$wc" -l SYSTEM.LOG -- "$vestra" U D W ARCH/ \
  >"$work/large.times" || failed_run "$board"

# peak_rss PREPARE DIR COMMAND...: the peak resident KiB of one run.
peak_rss() {
  local prepare=$1 dir=$2
  shift 2
  "$prepare"
  (cd "$dir" && /usr/bin/time -o "$work/rss" -f %M "$@" >/dev/null) || failed_run "$dir"
  tail -n 1 "$work/rss"
}
rss_plain=$(peak_rss "$work/reset-board" "$board" "$vestra" ARCH/)
rss_lists=$(peak_rss "$work/reset-board" "$board" "$vestra" U D W ARCH/)
"$work/reset-board"
log_lines=$(wc -l <"$board/SYSTEM.LOG")
rm -f "$board/SYSTEM.LOG"  # room for the dense log

# --- The dense log, on a board of its own ---------------------------------------------------
dense="$work/dense"
mkdir -p "$dense/ARCH"
"$makelog" --dense "$size" >"$dense/SYSTEM.LOG" 2>"$work/dense.counts" || {
  cat "$work/dense.counts" >&2
  fail "the log maker failed"
}
sync
cat "$dense/SYSTEM.LOG" >/dev/null
sed "s|'$board'|'$dense'|" "$work/reset-board" >"$work/reset-dense"
chmod +x "$work/reset-dense"
# A dense run ends with status 1 and error 6 (see above); any other failure is one.
dense_run="\"$vestra\" U D W ARCH/ 2>/dev/null || grep -q 'Nr\.  6 ' VESTRA.ERR"
"$runtimer" -n 1 -w 0 -C "$dense" -p "$work/reset-dense" -- "$sh" -c "$dense_run" >/dev/null ||
  failed_run "$dense"
dense_lists=$(cd "$dense" && stat -c '%s' VESTRA.UPL VESTRA.DWL VESTRA.WHO | awk '{ s += $1 } END { print s }')
"$runtimer" -n "$runs" -w 1 -C "$dense" -p "$work/reset-dense" \
  -- "$sh" -c "\"$cat\" SYSTEM.LOG >COPY.LOG" -- "$sh" -c "$dense_run" \
  -- "$sh" -c "\"$cat\" SYSTEM.LOG >COPY.LOG && \"$sync\" COPY.LOG" \
  >"$work/dense.times" || failed_run "$dense"
rss_dense=$(peak_rss "$work/reset-dense" "$dense" "$sh" -c "$dense_run")
"$work/reset-dense"
dense_lines=$(wc -l <"$dense/SYSTEM.LOG")
rm -f "$dense/SYSTEM.LOG"

# --- A typical night ----------------------------------------------------------------------
# Yesterday's board: the lists, counter files and charts of a night before, an empty archive
# directory, and tonight's log of about 50 KB.
template="$work/night-template"
mkdir -p "$template/ARCH"
"$makelog" --night 50000 >"$work/night.log" 2>"$work/night.counts" || {
  cat "$work/night.counts" >&2
  fail "the log maker failed"
}
cp "$work/night.log" "$template/SYSTEM.LOG"
(cd "$template" && "$vestra" U D W G ARCH/ >/dev/null) || failed_run "$template"
rm -f "$template"/ARCH/*.LOG
cp "$work/night.log" "$template/SYSTEM.LOG"
night="$work/night"
# Yesterday's files are on the disk, as a board's are by the next night: left dirty from the
# copy, they would go to the disk with the night's first sync, which eatmydata never does.
cat >"$work/reset-night" <<EOF
#!/bin/sh
set -e
rm -rf '$night'
cp -R '$template' '$night'
cd '$night'
sync . ARCH *
EOF
chmod +x "$work/reset-night"
# Beside eatmydata: both through env, so that both pay for the same extra start.
eat_commands=()
if [ -n "$eatmydata" ]; then
  eat_commands=(-- "$env" "$vestra" U D W G ARCH/ -- "$env" "LD_PRELOAD=$eatmydata" "$vestra" U D W G ARCH/)
fi
"$runtimer" -n "$night_runs" -w 3 -C "$night" -p "$work/reset-night" \
  -- "$true" -- "$vestra" U D W G ARCH/ "${eat_commands[@]}" >"$work/night.times" ||
  failed_run "$night"
rss_night=$(peak_rss "$work/reset-night" "$night" "$vestra" U D W G ARCH/)
# What the night's syncs cost on this disk, whatever the run does: how much one round of
# them in flight together saves over the same syncs one after another is the disk's.
"$syncfloor" -n 51 "$work" >"$work/disk" || fail "vestra_syncfloor failed"

# --- Report -------------------------------------------------------------------------------
# stats: "median min" of the numbers on standard input.
stats() {
  sort -g | awk '{ v[NR] = $1 }
    END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; print m, v[1] }'
}
ratio_one=$(awk '{ print $2 / $1 }' "$work/large.times" | stats)
ratio_plain=$(awk '{ print $4 / $3 }' "$work/large.times" | stats)
ratio_lists=$(awk '{ print $6 / $5 }' "$work/large.times" | stats)
ratio_dense=$(awk '{ print $2 / $1 }' "$work/dense.times" | stats)
ratio_durable=$(awk '{ print $2 / $3 }' "$work/dense.times" | stats)
ratio_night=$(awk '{ print $2 / $1 }' "$work/night.times" | stats)
ratio_eat=$(awk 'NF >= 4 { print $3 / $4 }' "$work/night.times" | stats)
# ms COLUMN FILE: the median of a column in milliseconds.
ms() { awk -v c="$1" '{ print $c / 1e6 }' "$2" | stats | cut -d' ' -f1; }
ms_one="$(ms 2 "$work/large.times") ms, wc -l $(ms 1 "$work/large.times") ms"
ms_plain="$(ms 4 "$work/large.times") ms, wc -l $(ms 3 "$work/large.times") ms"
ms_lists="$(ms 6 "$work/large.times") ms, wc -l $(ms 5 "$work/large.times") ms"
ms_dense="$(ms 2 "$work/dense.times") ms, cat $(ms 1 "$work/dense.times") ms"
ms_durable="$(ms 2 "$work/dense.times") ms, cat and sync $(ms 3 "$work/dense.times") ms"
ms_eat=""
if [ -n "$eatmydata" ]; then ms_eat="$(ms 3 "$work/night.times") ms, eatmydata $(ms 4 "$work/night.times") ms"; fi
ms_night=$(awk '{ print $2 / 1e6 }' "$work/night.times" | stats)
ms_true=$(awk '{ print $1 / 1e6 }' "$work/night.times" | stats)

revision=$(git -C "$top" describe --always --dirty 2>/dev/null || echo "unknown")
measured="build/$preset from $revision"
[ -n "${VESTRA_BIN:-}" ] && measured="$VESTRA_BIN (VESTRA_BIN)"
model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
echo "vestra: $measured; machine: ${model:-unknown}, $(nproc) CPUs;" \
  "one-processor rows on CPU $cpu"
echo "load average (1, 5, 15 min): $load_before before, $(uptime | sed 's/.*load average: //') after"
echo "large log: $(field bytes "$work/log.counts") bytes, $log_lines text lines;" \
  "$(field callers "$work/log.counts") callers (***), $(field uploads "$work/log.counts") uploads (Upl)," \
  "$(field downloads "$work/log.counts") downloads (Dow)"
echo "  one U D W run appends $lists"
echo "dense log: $(field bytes "$work/dense.counts") bytes, $dense_lines text lines," \
  "sessions of six lines; one U D W run appends $dense_lists bytes to the three lists"
echo "night log: $(field bytes "$work/night.counts") bytes, $(wc -l <"$work/night.log") text lines;" \
  "$(field callers "$work/night.counts") callers, $(field uploads "$work/night.counts") uploads," \
  "$(field downloads "$work/night.counts") downloads"
echo "rounds: $runs with wc -l (after 1 warm-up), $night_runs with true (after 3);" \
  "each ratio is a run over the run of its neighbour in the same round"
echo
awk -v one="$ratio_one" -v plain="$ratio_plain" -v lists="$ratio_lists" -v dense="$ratio_dense" \
  -v durable="$ratio_durable" -v mu="$ms_durable" \
  -v night="$ratio_night" -v eat="$ratio_eat" -v ms="$ms_night" -v true_ms="$ms_true" \
  -v rp="$rss_plain" -v rl="$rss_lists" -v rd="$rss_dense" -v rn="$rss_night" \
  -v mo="$ms_one" -v mp="$ms_plain" -v ml="$ms_lists" -v md="$ms_dense" -v me="$ms_eat" '
  function row(label, median, min, unit, target, limit, note) {
    line = sprintf("%-34s %9.2f%-3s %9.2f%-3s  %-16s %-3s  %s", label, median, unit, min, unit,
      target, median <= limit ? "yes" : "NO", note)
    sub(/ +$/, "", line)
    print line
  }
  function memory(label, kib, target, limit) {
    printf "%-34s %8.1f MiB %12s  %-16s %s\n", label, kib / 1024, "", target,
      kib / 1024 <= limit ? "yes" : "NO"
  }
  BEGIN {
    printf "%-34s %12s %12s  %-16s %s\n", "command", "median", "min", "target", "met"
    split(one, o, " "); split(plain, p, " "); split(lists, l, " "); split(dense, d, " ")
    split(durable, u, " ")
    split(night, n, " "); split(eat, e, " "); split(ms, t, " "); split(true_ms, tt, " ")
    row("one CPU: vestra ARCH/", o[1], o[2], "x", "<= 1.5x wc -l", 1.5, "(medians: " mo ")")
    row("vestra ARCH/", p[1], p[2], "x", "<= 1.3x wc -l", 1.3, "(" mp ")")
    row("vestra U D W ARCH/", l[1], l[2], "x", "<= 3x wc -l", 3, "(" ml ")")
    row("dense log: vestra U D W ARCH/", d[1], d[2], "x", "<= 1.3x cat > FILE", 1.3, "(" md ")")
    row("dense log: vestra U D W ARCH/", u[1], u[2], "x", "<= 1.3x cat, sync", 1.3, "(" mu ")")
    if (e[1] != "") row("night: vestra U D W G ARCH/", e[1], e[2], "x", "<= 1.3x eatmydata", 1.3, "(" me ")")
    else print "night beside eatmydata: left out (no libeatmydata)"
    row("night: vestra U D W G ARCH/", n[1], n[2], "x", "<= 3x true", 3)
    # The one time that is no ratio, as its target is stated in ms; true beside it says how
    # quickly this machine starts a process today.
    row("night: vestra U D W G ARCH/", t[1], t[2], " ms", "<= 2 ms", 2,
      sprintf("(true: %.2f ms)", tt[1]))
    memory("peak RSS: vestra ARCH/", rp, "<= 8 MiB", 8)
    memory("peak RSS: vestra U D W ARCH/", rl, "<= 8 MiB", 8)
    memory("peak RSS: dense log, U D W", rd, "<= 8 MiB", 8)
    memory("peak RSS: night", rn, "<= 8 MiB", 8)
  }'
echo
echo "the night's disk (medians of 51 rounds): a new file of 1 KiB synced $(field one "$work/disk") ms;" \
  "six synced one after another $(field after "$work/disk") ms, all six at once" \
  "$(field together "$work/disk") ms; a directory after a rename $(field directory "$work/disk") ms"
