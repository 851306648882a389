// A limit on the time one input (one round) of a fuzzer may take. An input that runs longer is a
// hang: the handler says so on standard output, in a line scripts/fuzz.sh looks for, and ends the
// process with status 3, so the input still on disk (or the seed last printed) is the finding.
// The limit counts the process's processor time, so that a busy machine does not turn slow inputs
// into hangs; an input that waits instead of running is caught by a wall-clock alarm at ten times
// the limit. Seconds 0 arms nothing.
#pragma once

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

inline char gFuzzHangLine[160];
inline size_t gFuzzHangLength;

inline void FuzzOnHang(int) {
  // Only async-signal-safe calls here: the line was formatted when the limit was set.
  ssize_t written = write(STDOUT_FILENO, gFuzzHangLine, gFuzzHangLength);
  (void)written;
  _exit(3);
}

// Formats the hang line once and installs the handler; FuzzWatchdogArm then starts each input's clocks.
inline void FuzzWatchdogSetUp(const char *program, unsigned seconds) {
  int n = snprintf(gFuzzHangLine, sizeof gFuzzHangLine,
                   "%s: hang: one input ran longer than %u s of processor time (or %u s in all)\n", program,
                   seconds, 10 * seconds);
  gFuzzHangLength = n < 0 ? 0 : (size_t)n < sizeof gFuzzHangLine ? (size_t)n : sizeof gFuzzHangLine - 1;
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
  alarm(10 * seconds);
}

inline void FuzzWatchdogDisarm() { FuzzWatchdogArm(0); }
