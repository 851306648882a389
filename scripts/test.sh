#!/usr/bin/env bash
# Installs what is missing, builds both configurations and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
status=0
for arch in host i386; do
  bash "$root/scripts/build.sh" "$arch"
  echo "== tests: $arch"
  (cd "$root/build/$arch" && ctest --output-on-failure -j "${KORA_JOBS:-$(nproc)}" --timeout 600) || status=1
done
exit $status
