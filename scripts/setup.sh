#!/usr/bin/env bash
# Installs everything the two builds and their tests need, from Debian's packages only.
# Safe to run again: apt skips what is already there.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
if [ "$(id -u)" -ne 0 ]; then
  echo "setup.sh: run as root (it installs Debian packages)" >&2
  exit 1
fi
stamp=/var/lib/kora128-setup.stamp
want="cmake ninja-build g++ g++-multilib qemu-user googletest libgtest-dev libbenchmark-dev \
libpng-dev zlib1g-dev libpng-dev:i386 zlib1g-dev:i386 lib32asan8 lib32ubsan1 libasan8 libubsan1"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] && dpkg -s ${want//:i386/} >/dev/null 2>&1; then
  exit 0
fi
dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
apt-get update -qq
apt-get install -y -qq --no-install-recommends $want >/dev/null
echo "$want" > "$stamp"
