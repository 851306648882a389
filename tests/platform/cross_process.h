// The cross-process table: for every user-mode entry point of the stand-ins (and of the client
// driver, which a process loads for itself) that takes a handle,
// an address or a buffer, a row in which process B names an object or memory of process A. A row
// makes A's object, has B call the entry point with it, and checks that the call is refused and
// that A's object (its bytes, its access, its use by A) is as it was.
//
// The rows live in one file per family (cross_process_<family>_rows.cpp), each an array that
// cross_process_test.cpp lists in its family table; the coverage test there fails for an exported
// entry point that has neither a row nor an entry in its commented list of calls without one.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "win32/process.h"
#include "win32/security.h"
#include "win32/win32.h"

// The victim A and the caller B: two simulated processes made fresh for each row and ended after it.
struct CrossProcessPair {
  KvProcess *a;
  KvProcess *b;
};

// Runs step as the given process and makes the previous one current again.
void AsProcess(KvProcess *process, const std::function<void()> &step);

// B's call failed as the call fails for an object or memory that is not the caller's: its result
// was the call's failure value and its last error is error.
void ExpectRefused(bool failed, DWORD error, const char *entry);

// A window of the current process in the double-buffered pixel format, and its DC.
HWND DoubleBufferedWindow(int size, HDC *hdc);

struct CrossProcessRow {
  const char *entry;   // the exported entry point B calls
  const char *what;    // which of A's objects B names (a word for the test's name)
  void (*run)(const CrossProcessPair &pair);
};

struct CrossProcessFamily {
  const CrossProcessRow *rows;
  size_t count;
};

extern const CrossProcessRow kKernelHandleRows[];
extern const size_t kKernelHandleRowCount;
extern const CrossProcessRow kGdiRows[];
extern const size_t kGdiRowCount;
extern const CrossProcessRow kMemoryRows[];
extern const size_t kMemoryRowCount;
extern const CrossProcessRow kWglRows[];
extern const size_t kWglRowCount;
extern const CrossProcessRow kModuleRows[];
extern const size_t kModuleRowCount;
extern const CrossProcessRow kTlsRows[];
extern const size_t kTlsRowCount;
extern const CrossProcessRow kIcdRows[];
extern const size_t kIcdRowCount;
