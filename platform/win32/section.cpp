// Sections backed by the paging file: one shared memory object per section, which every view maps
// anew, so that each simulated process sees the same bytes at its own address.
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include "win32/kernel_object.h"
#include "win32/process_internal.h"

namespace {

struct Section {
  KernelObject object;   // first, so a KernelObject pointer is the section
  int fd;
  uint64_t bytes;
  DWORD protect;
};

void SectionDestroy(KernelObject *object) {
  Section *section = (Section *)object;
  if (section->fd >= 0)
    close(section->fd);
  free(section);
}

const KernelObjectOps gSectionOps = {"section", SectionDestroy, nullptr};

// NT maps views on 64 KB boundaries.
constexpr uint64_t kGranularity = 0x10000;

}  // namespace

HANDLE WINAPI CreateFileMappingA(HANDLE file, void *attributes, DWORD protect, DWORD sizeHigh, DWORD sizeLow,
                                 LPCSTR name) {
  uint64_t bytes = (uint64_t)sizeHigh << 32 | sizeLow;
  // Only the paging file backs sections here: the emulated system has no file system.
  if (file != INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if ((protect != PAGE_READWRITE && protect != PAGE_READONLY) || bytes == 0 || bytes > 0x40000000u) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Section *section = (Section *)calloc(1, sizeof(Section));
  if (!section) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  KernelObjectInit(&section->object, &gSectionOps);
  section->bytes = bytes;
  section->protect = protect;
  section->fd = memfd_create("kv-section", MFD_CLOEXEC);
  if (section->fd < 0 || ftruncate(section->fd, (off_t)bytes) != 0) {
    SectionDestroy(&section->object);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // An existing section is opened as it stands, at its own size and contents.
  return KernelObjectCreateNamed(&section->object, name);
}

LPVOID WINAPI MapViewOfFile(HANDLE handle, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
  KernelObject *object = KernelHandleGet(handle, &gSectionOps);
  if (!object)
    return nullptr;
  Section *section = (Section *)object;
  uint64_t offset = (uint64_t)offsetHigh << 32 | offsetLow;
  bool write = (access & FILE_MAP_WRITE) != 0;
  bool copy = access == FILE_MAP_COPY;
  DWORD error = ERROR_SUCCESS;
  if (!(access & (FILE_MAP_READ | FILE_MAP_WRITE | FILE_MAP_COPY)) || offset % kGranularity != 0 ||
      offset >= section->bytes || bytes > section->bytes - offset) {
    error = ERROR_INVALID_PARAMETER;
  } else if (write && section->protect != PAGE_READWRITE) {
    error = ERROR_ACCESS_DENIED;
  }
  if (error == ERROR_SUCCESS) {
    SIZE_T length = bytes ? bytes : (SIZE_T)(section->bytes - offset);
    int prot = PROT_READ | (write || copy ? PROT_WRITE : 0);
    void *base = mmap(nullptr, length, prot, copy ? MAP_PRIVATE : MAP_SHARED, section->fd, (off_t)offset);
    if (base != MAP_FAILED) {
      // The view keeps the temporary reference: the section outlives its handles while mapped.
      KvProcessAddView(KvView{base, length, object}, write || copy);
      return base;
    }
    error = ERROR_NOT_ENOUGH_MEMORY;
  }
  KernelObjectRelease(object);
  SetLastError(error);
  return nullptr;
}

BOOL WINAPI UnmapViewOfFile(LPCVOID base) {
  KvView view;
  if (!KvProcessTakeView((void *)base, &view)) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
  }
  KvGiveBackView(view);
  return TRUE;
}
