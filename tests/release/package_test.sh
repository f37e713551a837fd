#!/usr/bin/env bash
# CPack builds the Debian package from the build tree; its control fields are those of the
# release, and unpacked into a temporary root it holds a working VESTRA.
# Usage: package_test.sh CPACK BUILD-DIR SOURCE-DIR VERSION [HARDENED]
# With HARDENED 1 (a build with dpkg-buildflags) the program must bind its symbols at start
# and use the fortified functions, as lintian expects of a Debian package.
# shellcheck source=tests/release/common.sh
source "$(dirname "$0")/common.sh"
cpack=$1 build=$2 source=$3 version=$4 hardened=${5:-0}

command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed"
command -v dpkg-shlibdeps >/dev/null ||
  skip "dpkg-shlibdeps is not installed (dpkg-dev): the package's Depends cannot be found"

# The program of a cross build's test preset is linked statically, for the emulator; the
# package of that architecture comes from its package preset, which links the C library.
if [ -n "${VESTRA_EMULATOR:-}" ] && command -v readelf >/dev/null &&
  ! readelf -l "$build/vestra" | grep -q 'program interpreter'; then
  echo "SKIP: a statically linked cross build; its package preset builds the package"
  exit 77
fi

work=$(scratch_dir)
trap 'rm -rf "$work"' EXIT
"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }

arch=${VESTRA_DEB_ARCHITECTURE:-$(dpkg --print-architecture)}
deb="$work/out/vestra_${version}_${arch}.deb"
[ -f "$deb" ] || { ls "$work/out" >&2; fail "no vestra_${version}_${arch}.deb"; }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vestra ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)'"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
# Depends comes from the libraries the program links: the C library at least.
depends=$(field Depends)
grep -Eq '(^|, )libc6 \(>= [0-9][0-9.]*\)(,|$)' <<<"$depends" || fail "Depends does not name libc6: '$depends'"
[ -z "$(field Pre-Depends)" ] || fail "the package has pre-dependencies: $(field Pre-Depends)"
[ "$(field Recommends)" = zip ] || fail "Recommends is '$(field Recommends)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
description=$(field Description)
synopsis=$(head -n 1 <<<"$description")
[ "$synopsis" = "Nightly system-log utility for a bulletin board" ] || fail "synopsis is '$synopsis'"
[ "$(wc -l <<<"$description")" -gt 2 ] || fail "no extended description"
while IFS= read -r line; do
  [ "${#line}" -le 80 ] || fail "description line longer than 80 characters: $line"
done <<<"$description"
# Outputs are taken whole before they are searched: with pipefail, a `grep -q` that stops
# reading early can fail the pipeline through the writer's SIGPIPE.
info=$(dpkg-deb -I "$deb")
grep -q '^ Installed-Size: [0-9]' <<<"$info" || fail "dpkg-deb -I shows no Installed-Size"

# Every entry belongs to root and lies below /usr.
contents=$(dpkg-deb -c "$deb")
not_root=$(awk '$2 != "root/root"' <<<"$contents")
[ -z "$not_root" ] || fail "entries not owned by root/root: $not_root"
outside=$(awk '{ print $NF }' <<<"$contents" | grep -v -e '^\./usr/' -e '^\./$' || true)
[ -z "$outside" ] || fail "entries outside /usr: $outside"

root="$work/root"
dpkg-deb -x "$deb" "$root"
if [ "$hardened" = 1 ]; then
  command -v readelf >/dev/null || skip "readelf is not installed (binutils)"
  dynamic=$(readelf -d "$root/usr/bin/vestra")
  grep -Eq 'BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic" || fail "vestra is not linked with -z now"
  symbols=$(readelf --dyn-syms -W "$root/usr/bin/vestra")
  grep -q '__[a-z_]*_chk' <<<"$symbols" || fail "vestra uses no fortified function"
fi
check_installed_tree "$root/usr" "$source"
check_installed_program_runs "$root/usr/bin/vestra"

# The copyright file is machine-readable, and the changelog's newest entry is this version's.
doc="$root/usr/share/doc/vestra"
[ "$(head -n 1 "$doc/copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "copyright is not in the machine-readable format"
grep -q '^Files: \*$' "$doc/copyright" || fail "copyright has no paragraph for all files"
entry=$(gzip -dc "$doc/changelog.gz" | head -n 1)
[[ "$entry" =~ ^vestra\ \(([^\)]*)\)\ [a-z-]+\;\ urgency=[a-z]+$ ]] || fail "changelog begins with '$entry'"
[ "${BASH_REMATCH[1]}" = "$version" ] || fail "the changelog's newest entry is ${BASH_REMATCH[1]}, not $version"

if command -v readelf >/dev/null; then
  sections=$(readelf -S "$root/usr/bin/vestra")
  ! grep -q '\.debug_info' <<<"$sections" || fail "the packaged program is not stripped"
  # With the C++ runtime linked in, the C library is all the program needs.
  if grep -q '^VESTRA_STATIC_RUNTIME:BOOL=ON' "$build/CMakeCache.txt"; then
    needed=$(readelf -d "$root/usr/bin/vestra" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    while read -r library; do
      case "$library" in libc.so.* | libm.so.* | ld-linux*) ;; *) fail "the program needs $library" ;; esac
    done <<<"$needed"
    [[ "$depends" =~ ^libc6\ \(\>=\ [0-9.]+\)$ ]] || fail "Depends is more than libc6: '$depends'"
  fi
fi
echo "package $(basename "$deb") complete"
