#!/usr/bin/env bash
# Runs a fuzzer with random inputs for a given time:
#   scripts/fuzz.sh [drivers|escapes] SECONDS [FIRST_SEED]
# Without a word it runs the GL command-stream fuzzer (gl_fuzz); with `drivers`, the miniport and
# the shim under the kernel's device-control harness (driver_fuzz); with `escapes`, the display
# driver's escapes on the booted board (escape_fuzz).
# It builds and uses the sanitizer host build (build/asan-host, or $KORA_BUILD_DIR) and works in
# build/fuzz-work/<fuzzer>. A sanitizer report ends a run: its input is kept as crash-<seed>.bin with the
# report in crash-<seed>.txt (run it again with `gl_fuzz crash-<seed>.bin`; a driver_fuzz or
# escape_fuzz finding is replayed from a file holding "<seed> 2000"), and fuzzing goes on with the
# next seed until the time is up. One input (for driver_fuzz and escape_fuzz one round) that takes
# more than $KORA_FUZZ_LIMIT seconds of processor time (default 5), or 120 times that in all, is a
# hang, kept and counted as a finding like a report. The summary, with executions per second, is
# the last line of fuzz.log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=gl_fuzz
if [ "${1:-}" = drivers ]; then
  program=driver_fuzz
  shift
elif [ "${1:-}" = escapes ]; then
  program=escape_fuzz
  shift
fi
seconds=${1:?usage: fuzz.sh [drivers|escapes] SECONDS [FIRST_SEED]}
seed=${2:-1}
limit=${KORA_FUZZ_LIMIT:-5}
export KORA_BUILD_DIR=${KORA_BUILD_DIR:-$root/build/asan-host}
# Only the fuzzer and what it loads: a fuzzing run need not wait for every test program.
KORA_BUILD_TARGETS=$program bash "$root/scripts/build.sh" host -DKORA_SANITIZE=ON
# A directory per fuzzer, so that the three can run at the same time.
mkdir -p "$root/build/fuzz-work/$program"
cd "$root/build/fuzz-work/$program"
start=$(date +%s)
end=$(( start + seconds ))
executions=0
findings=0
: > fuzz.log
while [ "$(date +%s)" -lt "$end" ]; do
  left=$(( end - $(date +%s) ))
  # The program's own alarm ends a hung input; the outer limit only catches one that ignores it.
  if timeout -s KILL $(( left + 120 * limit + 60 )) \
      "$KORA_BUILD_DIR/bin/$program" --seconds "$left" --seed "$seed" --limit "$limit" > "run.txt" 2>&1; then
    ran=$(sed -n "s/^$program: \([0-9]*\) executions.*/\1/p" run.txt | tail -1)
  else
    # The count of the last progress line: the executions since it are not counted.
    ran=$(sed -n "s/^$program: \([0-9]*\) executions.*/\1/p" run.txt | tail -1)
    findings=$(( findings + 1 ))
    if [ "$program" != gl_fuzz ]; then
      # Each round is a seed of its own: the last one started is the finding.
      seed=$(sed -n "s/^$program: seed \([0-9]*\)\$/\1/p" run.txt | tail -1)
    fi
    mv gl_fuzz-current.bin "crash-$seed.bin" 2>/dev/null || true
    cp run.txt "crash-$seed.txt"
    echo "seed $seed: $(grep -m1 -E 'runtime error|ERROR: AddressSanitizer|Segmentation|platform misuse|hang:|finding' run.txt || echo 'ended abnormally')" >> fuzz.log
  fi
  executions=$(( executions + ${ran:-0} ))
  seed=$(( seed + 1 ))
done
took=$(( $(date +%s) - start ))
# The fuzzers' processor time (user and system, from the shell's children): on a busy machine, and
# under nice, the rate per second of processor time says more about the fuzzer than the wall clock.
times > times.txt   # in this shell: a pipe would run it in a child with no children of its own
cpu=$(tail -1 times.txt | awk '{ split($1, u, /[ms]/); split($2, s, /[ms]/); printf "%.1f", u[1] * 60 + u[2] + s[1] * 60 + s[2] }')
rate() { awk "BEGIN { printf \"%.1f\", $1 / ($2 > 0 ? $2 : 1) }"; }
echo "$program: at least $executions executions in $took s ($(rate "$executions" "$took") per second;" \
  "$cpu s of processor time, $(rate "$executions" "$cpu") per processor second), $findings findings" | tee -a fuzz.log
