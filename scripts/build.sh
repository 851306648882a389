#!/usr/bin/env bash
# Configures and builds one configuration: scripts/build.sh i386|host [extra cmake args...]
# The build directory is build/<arch>, or $KORA_BUILD_DIR. Extra arguments re-run the configure
# step, so options such as -DKORA_SANITIZE=ON take effect in an existing directory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
arch=${1:?usage: build.sh i386|host [cmake args...]}; shift
dir=${KORA_BUILD_DIR:-$root/build/$arch}
# Paths under the checkout hash relatively, so every checkout shares one object cache.
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
args=(-G Ninja -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo)
[ "$arch" = i386 ] && args+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/i386.cmake")
if [ ! -f "$dir/build.ninja" ] || [ $# -gt 0 ]; then
  cmake "${args[@]}" "$@" >/dev/null
fi
# KORA_BUILD_TARGETS (space-separated) builds those targets and what they depend on only.
targets=()
[ -n "${KORA_BUILD_TARGETS:-}" ] && targets=(--target $KORA_BUILD_TARGETS)
cmake --build "$dir" -j "${KORA_JOBS:-$(nproc)}" "${targets[@]}"
