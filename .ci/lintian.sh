#!/usr/bin/env bash
# CI: the Debian packages named as Debian checks them; any error or warning fails. lintian
# unpacks what it checks and warns when run as root, so root runs it as nobody on a copy
# nobody may read.
# Usage: .ci/lintian.sh DEB...
set -euo pipefail
lint=$(mktemp -d /tmp/vestra-lintian.XXXXXX)
trap 'rm -rf "$lint"' EXIT
cp "$@" "$lint/"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown -R 65534:65534 "$lint"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
# From inside the copy: nobody may not enter the directory of the clone.
(cd "$lint" && "${as_user[@]}" env HOME="$lint" TMPDIR="$lint" \
  lintian --fail-on error,warning --display-info ./*.deb)
echo "lintian: no errors or warnings in $(cd "$lint" && echo ./*.deb)"
