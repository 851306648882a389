// Whether a range of this process's address space is mapped, read from /proc/self/maps: a probe
// that msync and mincore cannot give under qemu-i386, which keeps the guest's freed ranges
// reserved on the host (and answers those calls from the host's view) but lists only the guest's
// mappings in the file.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// True when no byte of [base, base + bytes) lies in a mapping. The file is read with plain reads
// into the stack: an allocation here (a FILE and its buffer) could itself map fresh pages into the
// very hole being asked about, as the sanitizer's allocator does for its first use of a call site.
inline bool RangeUnmapped(const void *base, size_t bytes) {
  int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps < 0) return false;
  const uintptr_t start = (uintptr_t)base, end = start + bytes;
  bool unmapped = true;
  char text[8192];
  size_t held = 0;
  for (;;) {
    ssize_t got = read(maps, text + held, sizeof text - 1 - held);
    if (got <= 0) break;
    held += (size_t)got;
    text[held] = 0;
    // Every whole line: "from-to perms ...", addresses in hexadecimal.
    char *line = text, *newline;
    while ((newline = strchr(line, '\n')) != nullptr) {
      char *dash;
      unsigned long long from = strtoull(line, &dash, 16);
      unsigned long long to = *dash == '-' ? strtoull(dash + 1, nullptr, 16) : 0;
      if (from < end && to > start) unmapped = false;
      line = newline + 1;
    }
    held = (size_t)(text + held - line);
    memmove(text, line, held);
  }
  close(maps);
  return unmapped;
}

// How many mappings of a file /proc/self/maps lists (a module's instance, a section's view, a
// copy of a deliverable): the anonymous ones come and go with the heap allocator's regions. Read as
// RangeUnmapped reads it, without allocating.
inline int FileMappingCount() {
  int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps < 0) return -1;
  int files = 0, field = 0;
  bool named = false;
  char text[8192];
  for (ssize_t got; (got = read(maps, text, sizeof text)) > 0;) {
    for (ssize_t i = 0; i < got; i++) {
      char c = text[i];
      if (c == '\n') {
        files += named;
        field = 0;
        named = false;
      } else if (c == ' ') {
        field += field < 5 && (i == 0 || text[i - 1] != ' ');
      } else if (field == 5 && c != '[') {
        named = true;   // a path, not [heap], [stack] or the like
      }
    }
  }
  close(maps);
  return files;
}

// How many file descriptors the program has open, the one that reads the list not counted.
inline int DescriptorCount() {
  DIR *dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  int count = 0;
  while (struct dirent *entry = readdir(dir)) count += entry->d_name[0] != '.';
  closedir(dir);
  return count - 1;
}
