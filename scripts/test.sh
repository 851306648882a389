#!/usr/bin/env bash
# Installs what is missing, builds both configurations and runs every test; ends with CTest's
# summary and fails when any build or test fails.
# KORA_SANITIZE=1 builds and tests both with AddressSanitizer and UndefinedBehaviorSanitizer
# (in build/asan-host and build/asan-i386); KORA_SANITIZE=thread with ThreadSanitizer (host only,
# in build/tsan-host). KORA_ARCHS names the configurations (default "host i386");
# KORA_TEST_LABELS, a ctest label expression, keeps the tests of those test directories only (each
# test carries its directory's name as its label); KORA_TEST_FILTER, a ctest name expression, keeps
# the tests it matches; KORA_TEST_REPEAT=N runs each test up to N times, stopping at a failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
status=0
for arch in ${KORA_ARCHS:-host i386}; do
  case "${KORA_SANITIZE:-0}" in
    1)
      export KORA_BUILD_DIR=$root/build/asan-$arch
      bash "$root/scripts/build.sh" "$arch" -DKORA_SANITIZE=ON ;;
    thread)
      export KORA_BUILD_DIR=$root/build/tsan-$arch
      bash "$root/scripts/build.sh" "$arch" -DKORA_SANITIZE_THREAD=ON ;;
    *)
      export KORA_BUILD_DIR=$root/build/$arch
      bash "$root/scripts/build.sh" "$arch" ;;
  esac
  echo "== tests: $arch"
  select=()
  [ -n "${KORA_TEST_LABELS:-}" ] && select+=(-L "$KORA_TEST_LABELS")
  [ -n "${KORA_TEST_FILTER:-}" ] && select+=(-R "$KORA_TEST_FILTER")
  [ -n "${KORA_TEST_REPEAT:-}" ] && select+=(--repeat "until-fail:$KORA_TEST_REPEAT")
  (cd "$KORA_BUILD_DIR" && ctest --output-on-failure -j "${KORA_JOBS:-$(nproc)}" --timeout 600 "${select[@]}") || status=1
done
exit $status
