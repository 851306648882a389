#!/usr/bin/env bash
# Installs what is missing, builds both configurations (what their tests run and the deliverables,
# no benchmark) and runs every test; ends with CTest's summary and fails when any build or test
# fails, when a test carries no label, or when the tests selected are none.
# By default (KORA_SANITIZE=host) the host configuration is built and tested with AddressSanitizer
# and UndefinedBehaviorSanitizer (build/asan-host) and the i386 one plain (build/i386);
# KORA_SANITIZE=0 builds both plain (build/host, build/i386); KORA_SANITIZE=1 both with the two
# sanitizers (build/asan-host, build/asan-i386); KORA_SANITIZE=thread with ThreadSanitizer (host
# only, in build/tsan-host). KORA_ARCHS names the configurations
# (default "host i386"); KORA_TEST_LABELS, a ctest label expression, keeps the tests of those
# labels only (a test program's tests carry its directory's name, the tools' tests "tools", the
# fuzzers' seed corpora "fuzz"); KORA_TEST_FILTER, a ctest name expression, keeps the tests it
# matches; KORA_TEST_REPEAT=N runs each test up to N times, stopping at a failure. KORA_FORCE_QEMU=ON runs the i386 tests under qemu-i386 even where
# the kernel starts i386 programs (scripts/build.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
status=0
hostdir=
for arch in ${KORA_ARCHS:-host i386}; do
  extra=()
  case "${KORA_SANITIZE:-host}:$arch" in
    1:*|host:host)
      dir=$root/build/asan-$arch
      extra=(-DKORA_SANITIZE=ON) ;;
    thread:*)
      dir=$root/build/tsan-$arch
      extra=(-DKORA_SANITIZE_THREAD=ON) ;;
    *)
      dir=$root/build/$arch ;;
  esac
  # The i386 reference tests run the Mesa helper of the host configuration this run built.
  [ "$arch" = i386 ] && [ -n "$hostdir" ] && extra+=(-DKORA_HOST_BUILD_DIR="$hostdir")
  # The tests' programs, what those run and the deliverables (the target kora_tests), no benchmark.
  KORA_BUILD_DIR=$dir KORA_BUILD_TARGETS=${KORA_BUILD_TARGETS:-kora_tests} \
    bash "$root/scripts/build.sh" "$arch" "${extra[@]}"
  [ "$arch" = host ] && hostdir=$dir
  echo "== tests: $arch"
  # A test without a label would escape every run selected by labels (a program left unbuilt by
  # KORA_BUILD_TARGETS stands as <program>_NOT_BUILT, which is no test).
  unlabelled=$(cd "$dir" && ctest -N -LE . | grep '^ *Test *#' | grep -v '_NOT_BUILT$' || true)
  if [ -n "$unlabelled" ]; then
    printf 'tests without a label:\n%s\n' "$unlabelled"
    status=1
  fi
  select=()
  [ -n "${KORA_TEST_LABELS:-}" ] && select+=(-L "$KORA_TEST_LABELS")
  [ -n "${KORA_TEST_FILTER:-}" ] && select+=(-R "$KORA_TEST_FILTER")
  [ -n "${KORA_TEST_REPEAT:-}" ] && select+=(--repeat "until-fail:$KORA_TEST_REPEAT")
  (cd "$dir" && ctest --output-on-failure --no-tests=error -j "${KORA_JOBS:-$(nproc)}" --timeout 600 "${select[@]}") || status=1
done
exit $status
