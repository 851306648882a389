#!/usr/bin/env bash
# Configures and builds one configuration: scripts/build.sh i386|host [extra cmake args...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
arch=${1:?usage: build.sh i386|host}; shift
dir=$root/build/$arch
args=(-G Ninja -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo)
[ "$arch" = i386 ] && args+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/i386.cmake")
[ -f "$dir/build.ninja" ] || cmake "${args[@]}" "$@" >/dev/null
cmake --build "$dir" -j "${KORA_JOBS:-$(nproc)}"
