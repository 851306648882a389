#!/usr/bin/env bash
# Installs everything the two builds and their tests need, from Debian's packages only.
# Safe to run again: when every package is installed it does nothing, not even apt-get update.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
# Build tools; GoogleTest from source (built for each architecture); Google Benchmark for both
# builds; libpng and zlib for both; qemu-i386 for kernels that cannot start i386 programs;
# the sanitizer runtimes for both; Mesa's off-screen renderer, the reference the host build's
# differential tests compare against (its i386 build is the i386 benchmark's peer); ccache so
# that many checkouts of the tree share objects.
want="cmake ninja-build g++ g++-multilib qemu-user googletest libbenchmark-dev libbenchmark-dev:i386 \
libpng-dev zlib1g-dev libpng-dev:i386 zlib1g-dev:i386 libasan8 libubsan1 lib32asan8 lib32ubsan1 libosmesa6-dev libosmesa6-dev:i386 ccache"
installed() {
  [ "$(dpkg-query -W -f='${db:Status-Abbrev}\n' $want 2>/dev/null | grep -c '^ii')" -eq "$(wc -w <<<"$want")" ]
}
installed && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "setup.sh: packages are missing; run it as root to install them: $want" >&2
  exit 1
fi
dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
apt-get update -qq
apt-get install -y -qq --no-install-recommends $want >/dev/null
installed || { echo "setup.sh: some packages did not install" >&2; exit 1; }
