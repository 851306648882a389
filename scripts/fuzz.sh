#!/usr/bin/env bash
# Runs the GL command-stream fuzzer with random inputs for a given time:
#   scripts/fuzz.sh SECONDS [SEED]
# It builds and uses the sanitizer host build (build/asan-host, or $KORA_BUILD_DIR) and runs in
# build/fuzz-work, where an input that made a sanitizer report is left as gl_fuzz-crash.bin
# (run it again with `gl_fuzz gl_fuzz-crash.bin`).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:?usage: fuzz.sh SECONDS [SEED]}
seed=${2:-1}
export KORA_BUILD_DIR=${KORA_BUILD_DIR:-$root/build/asan-host}
bash "$root/scripts/build.sh" host -DKORA_SANITIZE=ON
mkdir -p "$root/build/fuzz-work"
cd "$root/build/fuzz-work"
exec "$KORA_BUILD_DIR/bin/gl_fuzz" --seconds "$seconds" --seed "$seed"
