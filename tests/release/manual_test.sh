#!/usr/bin/env bash
# The manual page formats without a single warning, sets each SAFEGUARDS and OPTIONS tag
# above its text, carries the release's version, and documents every command word, every
# option, every file and every error number the program raises.
# Usage: manual_test.sh SOURCE-DIR VERSION
# shellcheck source=tests/release/common.sh
source "$(dirname "$0")/common.sh"
source=$1 version=$2
page="$source/man/vestra.1"

formatters=0
if command -v groff >/dev/null; then
  formatters=1
  warnings=$(groff -ww -z -man "$page" 2>&1) || fail "groff failed: $warnings"
  [ -z "$warnings" ] || fail "groff -ww warns: $warnings"
fi
if command -v mandoc >/dev/null; then
  formatters=1
  warnings=$(mandoc -T lint -W style "$page" 2>&1) || fail "mandoc -T lint: $warnings"
  [ -z "$warnings" ] || fail "mandoc -T lint warns: $warnings"
fi
[ "$formatters" -eq 1 ] || skip "neither groff nor mandoc is installed"

if command -v man >/dev/null && command -v groff >/dev/null; then
  warnings=$(MANWIDTH=80 MANPAGER=cat man --warnings=w -l "$page" 2>&1 >/dev/null) || fail "man -l failed"
  [ -z "$warnings" ] || fail "man -l warns: $warnings"
  # At 80 columns every line fits, the examples included (which are never broken).
  wide=$(MANWIDTH=80 MANPAGER=cat man -l "$page" 2>/dev/null | col -bx |
    perl -CSD -lne 'print length . ": " . $_ if length > 80')
  [ -z "$wide" ] || fail "lines wider than 80 columns at MANWIDTH=80: $wide"
fi

grep -q "^\.TH VESTRA 1 [0-9-]* \"VESTRA $version\" " "$page" || fail "the title line does not name VESTRA $version"

# The formatted text, one section at a time.
if command -v mandoc >/dev/null; then
  text=$(mandoc -T ascii "$page" | col -b)
else
  text=$(groff -man -T ascii -P -c "$page" 2>/dev/null | col -b)
fi
section() { awk -v name="$1" '/^[A-Z]/ { inside = ($0 == name) } inside' <<<"$text"; }
subsection() { awk -v name="$1" '/^   [A-Z]/ { inside = ($0 == "   " name) } /^[A-Z]/ { inside = 0 } inside' <<<"$text"; }

words=$(subsection "Command words")
for word in U D W Z G E; do
  grep -Eq "^       $word +[A-Z]" <<<"$words" || fail "command word $word is not described"
done

# Each option the program recognises, as the source spells it, under OPTIONS.
options=$(section OPTIONS)
spellings=$(grep -o 'word == "[^"]*"' "$source/src/app/Requests.cpp" | sed 's/^word == "\(.*\)"$/\1/')
[ -n "$spellings" ] || fail "no options found in src/app/Requests.cpp"
while IFS= read -r option; do
  grep -qwF -- "$option" <<<"$options" || fail "option $option is not described under OPTIONS"
done <<<"$spellings"

files=$(section FILES)
for name in SYSTEM.LOG DDMMYY.LOG SYSLOGS.ZIP VESTRA.UPL VESTRA.DWL VESTRA.WHO VESTRA.SU1 \
    VESTRA.SU2 VESTRA.SU3 LOGUPL.ANS LOGUPL.ASC LOGCAL.ANS LOGCAL.ASC LOGDWL.ANS LOGDWL.ASC \
    LOGUPL.AN\$ LOGUPL.AS\$ LOGCAL.AN\$ LOGCAL.AS\$ LOGDWL.AN\$ LOGDWL.AS\$ VESTRA.JNL \
    VESTRA.ERR /usr/share/vestra/PKZIP /usr/share/vestra/example-board/; do
  grep -qF "$name" <<<"$files" || fail "file $name is missing from FILES"
done

# Each error number the program declares is listed with its causes, except those no run can
# meet any more: 11 (a chart of five empty days is drawn, not divided by) and 14 (the log is
# streamed, never held in memory).
diagnostics=$(section DIAGNOSTICS)
numbers=$(sed -n 's/.*inline constexpr int k[A-Za-z]* = \([0-9]*\);.*/\1/p' "$source/src/core/RunError.h")
[ -n "$numbers" ] || fail "no error numbers found in src/core/RunError.h"
for number in $numbers; do
  case "$number" in 11 | 14) continue ;; esac
  grep -Eq "(^ {7}$number +[A-Z])|[ (]$number \(" <<<"$diagnostics" || fail "error number $number is not documented"
done

# Every tag of a section's tagged paragraphs stands on a line of its own, with its text
# below it, as man shows the page on an 80-column terminal. A tag that runs into its text
# ("Exit status A run that ended ...") passes every formatter's warnings unnoticed.
# The tags come from the source, each set by the formatter alone, on a line too long to break.
check_tags_stand_alone() {
  local name=$1 tags rendered
  tags=$({
    printf '.TH T 1\n.SH S\n'
    awk -v name=".SH $name" '/^\.SH/ { inside = ($0 == name); next }
      inside && previous ~ /^\.TP/ { print ".TP"; print; print ".PP" } { previous = $0 }' "$page"
  } | groff -man -Tascii -P-c -rLL=1000n 2>/dev/null | col -bx | sed -n 's/^ \{7\}\([^ ].*\)$/\1/p')
  [ -n "$tags" ] || fail "$name has no tagged paragraphs"
  if command -v man >/dev/null; then
    rendered=$(MANWIDTH=80 MANPAGER=cat LC_ALL=C man -l "$page" 2>/dev/null | col -bx)
  else
    # The line length man gives an 80-column terminal.
    rendered=$(groff -man -t -Tascii -P-c -rcR=1 -rLL=78n "$page" 2>/dev/null | col -bx)
  fi
  rendered=$(awk -v name="$name" '/^[A-Z]/ { inside = ($0 == name) } inside' <<<"$rendered")
  local tag
  while IFS= read -r tag; do
    # The tag alone on its line, and the line after it indented deeper: its text.
    TAG=$tag awk 'function indent(line) { match(line, /^ */); return RLENGTH }
      found == 1 { ok = $0 != "" && indent($0) > tagIndent; found = 2 }
      found == 0 { line = $0; sub(/^ +/, "", line) }
      found == 0 && line == ENVIRON["TAG"] { found = 1; tagIndent = indent($0) }
      END { exit !ok }' <<<"$rendered" ||
      fail "in $name, the tag '$tag' does not stand on a line of its own above its text"
  done <<<"$tags"
}
if command -v groff >/dev/null; then
  check_tags_stand_alone SAFEGUARDS
  check_tags_stand_alone OPTIONS
fi

# A screen's tag is its name and its rows, nothing more: a tag that has taken in the first
# words of its text ("Title screen (rows 1 to 7) A banner") renders without a fault.
screens=$(awk '/^\.SS/ { inside = ($0 == ".SS Screens"); next } /^\.S[HS]/ { inside = 0 }
  inside && previous ~ /^\.TP/ { print } { previous = $0 }' "$page")
[ -n "$screens" ] || fail "the Screens subsection has no tagged paragraphs"
while IFS= read -r tag; do
  grep -Eq '^[A-Z][-a-z\\]*( [-a-z\\]+)* \((rows?|from row) [^()]*\)$' <<<"$tag" ||
    fail "the Screens tag '$tag' is not a screen's name followed by its rows"
done <<<"$screens"

for heading in SYNOPSIS DESCRIPTION OPTIONS SAFEGUARDS ENVIRONMENT FILES "EXIT STATUS" EXAMPLES DIAGNOSTICS; do
  grep -qx "$heading" <<<"$text" || fail "section $heading is missing"
done
echo "manual page clean"
