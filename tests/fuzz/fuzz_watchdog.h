// A limit on the time one input (one round) of a fuzzer may take. An input that runs longer is a
// hang: the handler says so on standard output, in a line scripts/fuzz.sh looks for, and ends the
// process with status 3, so the input still on disk (or the seed last printed) is the finding.
// The limit counts the process's processor time, so that a busy machine (or nice) does not turn
// slow inputs into hangs; an input that waits instead of running is caught by a wall-clock alarm at
// 120 times the limit, far enough out for a niced fuzzer on a loaded machine. Seconds 0 arms nothing.
#pragma once

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

inline char gFuzzRunLine[160], gFuzzWaitLine[160];
inline size_t gFuzzRunLength, gFuzzWaitLength;
const unsigned kFuzzWaitFactor = 120;

inline void FuzzOnHang(int signal) {
  // Only async-signal-safe calls here: the lines were formatted when the limit was set.
  ssize_t written = signal == SIGPROF ? write(STDOUT_FILENO, gFuzzRunLine, gFuzzRunLength)
                                      : write(STDOUT_FILENO, gFuzzWaitLine, gFuzzWaitLength);
  (void)written;
  _exit(3);
}

inline size_t FuzzLineLength(int n, size_t size) { return n < 0 ? 0 : (size_t)n < size ? (size_t)n : size - 1; }

// Formats the hang line once and installs the handler; FuzzWatchdogArm then starts each input's clocks.
inline void FuzzWatchdogSetUp(const char *program, unsigned seconds) {
  gFuzzRunLength = FuzzLineLength(snprintf(gFuzzRunLine, sizeof gFuzzRunLine,
                                           "%s: hang: one input ran longer than %u s of processor time\n", program,
                                           seconds),
                                  sizeof gFuzzRunLine);
  gFuzzWaitLength = FuzzLineLength(snprintf(gFuzzWaitLine, sizeof gFuzzWaitLine,
                                            "%s: hang: one input took longer than %u s in all\n", program,
                                            kFuzzWaitFactor * seconds),
                                   sizeof gFuzzWaitLine);
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = FuzzOnHang;
  sigaction(SIGPROF, &action, nullptr);
  sigaction(SIGALRM, &action, nullptr);
}

inline void FuzzWatchdogArm(unsigned seconds) {
  struct itimerval cpu;
  memset(&cpu, 0, sizeof cpu);
  cpu.it_value.tv_sec = seconds;
  setitimer(ITIMER_PROF, &cpu, nullptr);
  alarm(kFuzzWaitFactor * seconds);
}

inline void FuzzWatchdogDisarm() { FuzzWatchdogArm(0); }
