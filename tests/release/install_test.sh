#!/usr/bin/env bash
# `cmake --install` into a temporary prefix puts exactly the operator's files in place, and
# the installed program and manual work from there.
# Usage: install_test.sh CMAKE BUILD-DIR SOURCE-DIR
# shellcheck source=tests/release/common.sh
source "$(dirname "$0")/common.sh"
cmake=$1 build=$2 source=$3

prefix=$(scratch_dir)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"

check_installed_tree "$prefix" "$source"
check_installed_program_runs "$prefix/bin/vestra"

if command -v man >/dev/null; then
  found=$(man -M "$prefix/share/man" -w vestra 2>/dev/null) || fail "man does not find vestra(1) below the prefix"
  [ "$found" = "$prefix/share/man/man1/vestra.1.gz" ] || fail "man found $found"
fi
echo "install tree complete"
