#!/usr/bin/env bash
# CI, the cross stages: vestra and the test suite built for 64-bit ARM, 32-bit ARM and s390x
# (big-endian) with Debian's cross compilers, the tests (the random-night differential
# against the native build among them) run under qemu-user; then the .deb for arm64 and
# armhf, tested and checked by lintian. Run after the native stage: the differential
# compares with build/default.
set -euo pipefail
cd "$(dirname "$0")/.."

bash .ci/install.sh qemu-user g++-aarch64-linux-gnu g++-arm-linux-gnueabihf g++-s390x-linux-gnu \
          googletest faketime tmux util-linux dpkg-dev lintian

times=()
for preset in arm64 armhf s390x arm64-package armhf-package; do
  start=$SECONDS
  cmake --workflow --preset "$preset"
  times+=("$preset $((SECONDS - start)) s")
done
bash .ci/lintian.sh build/arm64-package/vestra_*_arm64.deb build/armhf-package/vestra_*_armhf.deb
printf 'cross stage took %s\n' "${times[@]}"
