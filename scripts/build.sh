#!/usr/bin/env bash
# Configures and builds one configuration: scripts/build.sh i386|host [extra cmake args...]
# The build directory is build/<arch>, or $KORA_BUILD_DIR. Extra arguments that differ from the last
# configure's re-run the configure step, so options such as -DKORA_SANITIZE=ON take effect in an
# existing directory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
arch=${1:?usage: build.sh i386|host [cmake args...]}; shift
dir=${KORA_BUILD_DIR:-$root/build/$arch}
# Paths under the checkout hash relatively, so every checkout shares one object cache. The test
# programs include a precompiled header, which the cache takes only with this sloppiness.
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros
args=(-G Ninja -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo)
[ "$arch" = i386 ] && args+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/i386.cmake")
# KORA_DEBUG_INFO=OFF builds without debug information (line tables only with the sanitizers).
extra=("$@")
[ -n "${KORA_DEBUG_INFO:-}" ] && extra+=(-DKORA_DEBUG_INFO="$KORA_DEBUG_INFO")
# KORA_FORCE_QEMU=ON runs the i386 tests under qemu-i386 even where the kernel starts them.
[ "$arch" = i386 ] && [ -n "${KORA_FORCE_QEMU:-}" ] && extra+=(-DKORA_FORCE_QEMU="$KORA_FORCE_QEMU")
# The extra arguments of the last configure are kept beside it: the same ones again need no new
# configure step (which takes minutes on a busy machine).
if [ ! -f "$dir/build.ninja" ] || { [ ${#extra[@]} -gt 0 ] && [ "${extra[*]}" != "$(cat "$dir/kora-configure-args" 2>/dev/null)" ]; }; then
  cmake "${args[@]}" "${extra[@]}" >/dev/null
  printf '%s' "${extra[*]}" > "$dir/kora-configure-args"
fi
# KORA_BUILD_TARGETS (space-separated) builds those targets and what they depend on only.
targets=()
[ -n "${KORA_BUILD_TARGETS:-}" ] && targets=(--target $KORA_BUILD_TARGETS)
cmake --build "$dir" -j "${KORA_JOBS:-$(nproc)}" "${targets[@]}"
