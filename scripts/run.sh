#!/usr/bin/env bash
# The main job: bash scripts/run.sh [--software] [--double] [scene] [out.png]
# Installs what is missing, builds the i386 configuration and renders a built-in OpenGL scene in a
# window on the booted board, drawn by the chip, into a PNG file (default: <scene>.png in the
# current directory). `bash scripts/run.sh --list` lists the scenes; --software draws the same
# scene in software on the emulated display without the board (see kora-run).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
log=$root/build/run-build.log
mkdir -p "$root/build"
if ! bash "$root/scripts/build.sh" i386 >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "run.sh: the i386 build failed (full log: $log)" >&2
  exit 1
fi
bin=$root/build/i386/bin/kora-run
# i386 programs run natively where the kernel starts them, else under qemu-i386.
if "$bin" --list >/dev/null 2>&1; then
  exec "$bin" "$@"
fi
exec qemu-i386 "$bin" "$@"
