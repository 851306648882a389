// A thread's stack in tests of the probe: the stack pointer where a call is made, and a thread
// whose stack is a mapping below 4 GB, as every stack of a 32-bit process is, so that a 32-bit
// field of a request names the thread's stack in the 64-bit build too.
#pragma once

#include <pthread.h>
#include <sys/mman.h>

#include <functional>

#include "low_memory.h"

// The stack pointer of the function it is written in.
#if defined(__x86_64__)
#define STACK_POINTER(sp) asm volatile("mov %%rsp, %0" : "=r"(sp))
#else
#define STACK_POINTER(sp) asm volatile("mov %%esp, %0" : "=r"(sp))
#endif

// Runs the call on a new thread with a 1 MB stack below 4 GB and returns its answer; false when no
// such thread could be made.
template <typename Answer> bool OnLowStack(const std::function<Answer()> &call, Answer *answer) {
  const size_t kStackBytes = 1 << 20;
  void *stack = MapLowMemory(kStackBytes);
  if (stack == MAP_FAILED) {
    return false;
  }
  struct Run {
    const std::function<Answer()> *call;
    Answer *answer;
  } run = {&call, answer};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, stack, kStackBytes);
  pthread_t thread;
  bool started = pthread_create(
                     &thread, &attr,
                     [](void *p) -> void * {
                       Run *r = (Run *)p;
                       *r->answer = (*r->call)();
                       return nullptr;
                     },
                     &run) == 0;
  if (started) {
    pthread_join(thread, nullptr);
  }
  pthread_attr_destroy(&attr);
  munmap(stack, kStackBytes);
  return started;
}
