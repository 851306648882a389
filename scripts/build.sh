#!/usr/bin/env bash
# Configures and builds one configuration: scripts/build.sh i386|host [extra cmake args...]
# The build directory is build/<arch>, or $KORA_BUILD_DIR. Extra arguments that differ from the last
# configure's re-run the configure step, so options such as -DKORA_SANITIZE=ON take effect in an
# existing directory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
arch=${1:?usage: build.sh i386|host [cmake args...]}; shift
dir=${KORA_BUILD_DIR:-$root/build/$arch}
# Paths under the checkout hash relatively, so every checkout shares one object cache.
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
args=(-G Ninja -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo)
[ "$arch" = i386 ] && args+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/i386.cmake")
# The extra arguments of the last configure are kept beside it: the same ones again need no new
# configure step (which takes minutes on a busy machine).
if [ ! -f "$dir/build.ninja" ] || { [ $# -gt 0 ] && [ "$*" != "$(cat "$dir/kora-configure-args" 2>/dev/null)" ]; }; then
  cmake "${args[@]}" "$@" >/dev/null
  printf '%s' "$*" > "$dir/kora-configure-args"
fi
# KORA_BUILD_TARGETS (space-separated) builds those targets and what they depend on only.
targets=()
[ -n "${KORA_BUILD_TARGETS:-}" ] && targets=(--target $KORA_BUILD_TARGETS)
cmake --build "$dir" -j "${KORA_JOBS:-$(nproc)}" "${targets[@]}"
