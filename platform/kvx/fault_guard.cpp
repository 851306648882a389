// The chip's accesses to a client's memory on the client's behalf. A page of the running owner's
// own DMA contexts that still faults (taken from under the chip in some way no driver could stop)
// is that client's engine error, as a bus error on the board is, never the end of the emulated
// system. Any other fault during the run is a defect of the model itself: it must not pass for the
// client's error, so it ends the process with a message that says whose it is.
//
// The guarded run is left by a jump over the frames between the guard and the access, so none of
// them may hold anything that a destructor gives back or that must be closed: the engine keeps its
// buffers in its own state, and its stores open no annotation (device_writes.h).
#include <setjmp.h>
#include <stdlib.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "common/fault_signals.h"
#include "kvx/kvx_state.h"

// The pages one of the running owner's contexts covers, first and last by number: the faulting
// address of an access may lie before a context's base on its first page (a wide load).
struct GuardedPages {
  uint64_t first, last;
};

struct GuardFrame {
  sigjmp_buf jump;
  const GuardedPages *pages;
  size_t count;
  ULONG owner;
  GuardFrame *previous;
};

static thread_local GuardFrame *t_guard;
static FaultSignals g_previous;
static uint64_t g_pageBytes;

static void on_fault(int signal, siginfo_t *info, void *context) {
  KvxTakeFault(info->si_addr);
  KvPassFaultOn(&g_previous, signal, info, context);
}

static void catch_faults(void) {
  static std::once_flag once;
  std::call_once(once, [] {
    g_pageBytes = (uint64_t)sysconf(_SC_PAGESIZE);
    KvCatchFaultSignals(&g_previous, on_fault);
  });
}

static void owner_pages(ULONG owner, std::vector<GuardedPages> *pages) {
  for (auto at = g_engine.contexts.lower_bound(KvxOwnedHandle(owner, 0));
       at != g_engine.contexts.end() && at->first.first == owner; ++at) {
    const KvxDmaContext &context = at->second;
    if (context.base) {
      uint64_t base = context.base;
      pages->push_back(GuardedPages{base / g_pageBytes, (base + context.limit) / g_pageBytes});
    }
  }
}

// Signal-safe text for the model's fault: the message is all the process says before it ends.
static char *put_text(char *to, const char *text) {
  while (*text) {
    *to++ = *text++;
  }
  return to;
}
static char *put_hex(char *to, uint64_t value) {
  to = put_text(to, "0x");
  int digits = 1;
  while (digits < 16 && value >> (4 * digits)) {
    digits++;
  }
  for (int k = digits - 1; k >= 0; k--) {
    *to++ = "0123456789ABCDEF"[(value >> (4 * k)) & 0xF];
  }
  return to;
}

[[noreturn]] static void model_fault(const GuardFrame *frame, const void *address) {
  char message[200];
  char *end = put_text(message, "kvx: the chip model faulted at ");
  end = put_hex(end, (uintptr_t)address);
  end = put_text(end, " during a run of owner ");
  end = put_hex(end, frame->owner);
  end = put_text(end, ", outside that owner's DMA contexts: a fault of the model, not of its client\n");
  ssize_t written = write(STDERR_FILENO, message, (size_t)(end - message));
  (void)written;
  abort();
}

KVX_EXPORT void KvxTakeFault(const void *address) {
  GuardFrame *frame = t_guard;
  if (!frame) {
    return;
  }
  const uint64_t page = (uintptr_t)address / g_pageBytes;
  for (size_t i = 0; i < frame->count; i++) {
    if (page >= frame->pages[i].first && page <= frame->pages[i].last) {
      t_guard = frame->previous;
      siglongjmp(frame->jump, 1);
    }
  }
  model_fault(frame, address);
}

bool KvxGuarded(void (*run)(void *), void *argument) {
  catch_faults();
  // Made before the jump point and only read after it: the pages outlive a jump back here.
  std::vector<GuardedPages> pages;
  owner_pages(g_engine.owner, &pages);
  GuardFrame frame;
  frame.pages = pages.data();
  frame.count = pages.size();
  frame.owner = g_engine.owner;
  frame.previous = t_guard;
  if (sigsetjmp(frame.jump, 1)) {
    t_guard = frame.previous;
    return false;
  }
  t_guard = &frame;
  run(argument);
  t_guard = frame.previous;
  return true;
}
