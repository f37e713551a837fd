#!/usr/bin/env bash
# contrib/render-charts.sh: --help and wrong calls touch nothing, the installed copy wants an
# output directory instead of filling the current one, and (with ansilove and faketime) the
# example board's night renders exactly the pictures in docs/images/.
# Usage: render_charts_test.sh CMAKE BUILD-DIR SOURCE-DIR VESTRA
# shellcheck source=tests/release/common.sh
source "$(dirname "$0")/common.sh"
cmake=$1 build=$2 source=$3 vestra=$4
skip_when_emulated "render-charts.sh"

work=$(scratch_dir)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
installed="$prefix/share/vestra/contrib/render-charts.sh"

# Each call runs in an empty directory, which must stay empty.
run() {
  local what=$1
  shift
  local dir="$work/cwd"
  rm -rf "$dir"
  mkdir -p "$dir"
  status=0
  (cd "$dir" && PATH="$prefix/bin:$PATH" "$@" >"$work/out" 2>"$work/err") || status=$?
  [ -z "$(ls -A "$dir")" ] || fail "$what left files behind: $(ls -A "$dir")"
}

for script in "$source/contrib/render-charts.sh" "$installed"; do
  for option in --help -h; do
    run "$option" bash "$script" "$option"
    [ "$status" -eq 0 ] || fail "$script $option exited $status"
    [ "$(head -n 1 "$work/out")" = "Usage: render-charts.sh [OUTPUT-DIR [BOARD-DIR]]" ] ||
      fail "$script $option printed: $(head -n 1 "$work/out")"
    [ ! -s "$work/err" ] || fail "$script $option wrote to standard error: $(cat "$work/err")"
  done
  for call in "--output=x" "a b c"; do
    read -r -a words <<<"$call"
    run "$call" bash "$script" "${words[@]}"
    [ "$status" -eq 2 ] || fail "$script $call exited $status, not 2"
    [ ! -s "$work/out" ] || fail "$script $call wrote to standard output"
    grep -q '^render-charts: ' "$work/err" || fail "$script $call gave no reason"
  done
done

run "the installed copy without arguments" bash "$installed"
[ "$status" -eq 2 ] || fail "the installed copy without arguments exited $status, not 2"
grep -q 'output directory' "$work/err" || fail "the installed copy did not ask for an output directory"

if command -v ansilove >/dev/null && command -v faketime >/dev/null; then
  # Clocks left by killed processes of earlier runs would keep faketime from starting.
  bash "$(dirname "$0")/../support/forget-dead-clocks.sh"
  # A sanitizer build must tolerate faketime's library being preloaded ahead of its runtime.
  VESTRA=$vestra ASAN_OPTIONS=verify_asan_link_order=0 \
    bash "$source/contrib/render-charts.sh" "$work/pictures" >"$work/out" ||
    fail "render-charts.sh exited $?"
  [ "$(wc -l <"$work/out")" -eq 6 ] || fail "render-charts.sh named $(wc -l <"$work/out") pictures, not 6"
  for picture in "$source"/docs/images/*.png; do
    cmp -s "$picture" "$work/pictures/$(basename "$picture")" ||
      fail "$(basename "$picture") differs from the one in docs/images"
  done
else
  echo "ansilove or faketime is not installed: the pictures were not rendered"
fi
echo "render-charts.sh behaves"
