#!/usr/bin/env bash
# The tests that start threads of their own, found in the test sources: a TEST, TEST_F or TEST_P
# whose body creates a thread (std::thread, std::async, CreateThread, pthread_create). With
# "programs" prints the test programs that hold them (test_<directory>), with "filter" a ctest
# name expression that selects them (parameterised instances included). ThreadSanitizer's CI run
# builds those programs and runs those tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root/tests"
found=$(grep -rlE --include='*.cpp' 'std::thread|std::async|CreateThread|pthread_create' . | sort |
  while read -r file; do
    awk -v dir="$(echo "$file" | cut -d/ -f2)" '
      /^TEST(_F|_P)?\(/ {
        name = $0; sub(/^TEST(_F|_P)?\(/, "", name); sub(/\).*/, "", name); gsub(/ /, "", name)
        split(name, part, ","); test = part[1] "." part[2]; next
      }
      /std::thread|std::async|CreateThread|pthread_create/ && test != "" && !/#include/ { print dir, test; test = "" }
    ' "$file"
  done)
case "${1:-}" in
  programs) echo "$found" | awk '{ print "test_" $1 }' | sort -u | tr '\n' ' ' | sed 's/ $//' ;;
  filter) echo "$found" | awk '{ gsub(/\./, "\\.", $2); print $2 }' | sort -u | paste -sd '|' |
            sed 's/^/^(.*\/)?(/; s/$/)(\/.*)?$/' ;;
  *) echo "usage: $0 programs|filter" >&2; exit 2 ;;
esac
