#!/usr/bin/env bash
# A procedure the client driver calls but nothing defines must not link as a weak reference that
# resolves to null at run time: every such call would jump to address 0.
set -euo pipefail
library=${1:?usage: no_weak_references.sh LIBRARY}
weak=$(nm "$library" | awk '$1 == "w" && $2 ~ /__gl/ {print $2}')
if [ -n "$weak" ]; then
  echo "$library has weak references to procedures nothing defines:"
  printf '  %s\n' $weak | c++filt
  exit 1
fi
echo "$library: no weak __gl references"
