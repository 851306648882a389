#!/usr/bin/env bash
# The tests that start threads of their own, found by their names: such a test's name (or, for a
# row of a parameterised test, the row's name) ends in "_Threads", however it starts them
# (std::thread, CreateThread, a helper that runs a call on a stack of its own). With "programs"
# prints the test programs that hold them (test_<directory>), with "filter" a ctest name
# expression that selects them (parameterised instances included). ThreadSanitizer's CI run
# builds those programs and runs those tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root/tests"
case "${1:-}" in
  programs)
    grep -rlE --include='*.cpp' '[A-Za-z0-9]_Threads\b' . | cut -d/ -f2 | sort -u | sed 's/^/test_/' |
      tr '\n' ' ' | sed 's/ $//' ;;
  # CTest names a row whose parameter GoogleTest prints with the printout after two spaces.
  filter) echo '_Threads(/[^ ]*)?( |$)' ;;
  *) echo "usage: $0 programs|filter" >&2; exit 2 ;;
esac
