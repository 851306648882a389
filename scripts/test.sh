#!/usr/bin/env bash
# Installs what is missing, builds both configurations and runs every test; ends with CTest's
# summary and fails when any build or test fails.
# KORA_SANITIZE=1 builds and tests both with AddressSanitizer and UndefinedBehaviorSanitizer
# (in build/asan-host and build/asan-i386). KORA_ARCHS names the configurations (default
# "host i386"); KORA_TEST_LABELS, a ctest label expression, keeps the tests of those test
# directories only (each test carries its directory's name as its label).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
status=0
for arch in ${KORA_ARCHS:-host i386}; do
  if [ "${KORA_SANITIZE:-0}" = 1 ]; then
    export KORA_BUILD_DIR=$root/build/asan-$arch
    bash "$root/scripts/build.sh" "$arch" -DKORA_SANITIZE=ON
  else
    export KORA_BUILD_DIR=$root/build/$arch
    bash "$root/scripts/build.sh" "$arch"
  fi
  echo "== tests: $arch"
  labels=()
  [ -n "${KORA_TEST_LABELS:-}" ] && labels=(-L "$KORA_TEST_LABELS")
  (cd "$KORA_BUILD_DIR" && ctest --output-on-failure -j "${KORA_JOBS:-$(nproc)}" --timeout 600 "${labels[@]}") || status=1
done
exit $status
