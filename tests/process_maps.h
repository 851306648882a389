// Whether a range of this process's address space is mapped, read from /proc/self/maps: a probe
// that msync and mincore cannot give under qemu-i386, which keeps the guest's freed ranges
// reserved on the host (and answers those calls from the host's view) but lists only the guest's
// mappings in the file.
#pragma once

#include <stdint.h>
#include <stdio.h>

// True when no byte of [base, base + bytes) lies in a mapping.
inline bool RangeUnmapped(const void *base, size_t bytes) {
  FILE *maps = fopen("/proc/self/maps", "r");
  if (!maps) return false;
  const uintptr_t start = (uintptr_t)base, end = start + bytes;
  bool unmapped = true;
  char line[512];
  while (unmapped && fgets(line, sizeof line, maps)) {
    unsigned long long from = 0, to = 0;
    if (sscanf(line, "%llx-%llx", &from, &to) == 2 && from < end && to > start) unmapped = false;
  }
  fclose(maps);
  return unmapped;
}
