// The module loader. Deliverables and stand-ins are loaded by their Windows file names
// ("Vnxoglnt.dll", "VantixWT", "C:\WINNT\system32\opengl32.dll"): the directory and extension are
// dropped and the rest is matched, ignoring case as NT does, against the libraries in the bin
// directory, where "<Name>.so" (a deliverable) or "lib<Name>.so" (a stand-in) is taken.
// LoadLibraryA does not call DllMain: opengl32's stand-in calls the client driver's itself.
#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <mutex>
#include <vector>

#include "win32/process_internal.h"
#include "win32/win32.h"

static const char *bin_dir(void) {
  const char *dir = getenv("KORA_DLL_DIR");
  return dir && dir[0] ? dir : KORA_BIN_DIR;
}

// "C:\dir\Name.dll" -> "Name". False when nothing is left or the name does not fit.
static bool module_base_name(LPCSTR fileName, char *base, size_t baseBytes) {
  const char *start = fileName;
  for (const char *p = fileName; *p; p++) {
    if (*p == '\\' || *p == '/' || *p == ':') {
      start = p + 1;
    }
  }
  const char *dot = strrchr(start, '.');
  size_t length = dot ? (size_t)(dot - start) : strlen(start);
  if (length == 0 || length >= baseBytes) {
    return false;
  }
  memcpy(base, start, length);
  base[length] = 0;
  return true;
}

// Full path of the library for a Windows file name, or false.
static bool module_path(LPCSTR fileName, char *path, size_t pathBytes) {
  char base[MAX_PATH], deliverable[MAX_PATH + 8], standin[MAX_PATH + 8];
  if (!fileName || !module_base_name(fileName, base, sizeof(base))) {
    return false;
  }
  snprintf(deliverable, sizeof(deliverable), "%s.so", base);
  snprintf(standin, sizeof(standin), "lib%s.so", base);
  DIR *dir = opendir(bin_dir());
  if (!dir) {
    return false;
  }
  bool found = false;
  while (struct dirent *entry = readdir(dir)) {
    bool exact = strcasecmp(entry->d_name, deliverable) == 0;
    if (exact || (!found && strcasecmp(entry->d_name, standin) == 0)) {
      found = snprintf(path, pathBytes, "%s/%s", bin_dir(), entry->d_name) < (int)pathBytes;
      if (exact) {
        break;
      }
    }
  }
  closedir(dir);
  return found;
}

// The address ranges of the libraries LoadLibraryA loaded, with their load counts.
struct LoadedLibrary {
  void *handle;
  uintptr_t low, high;
  int loads;
};

static std::mutex g_librariesLock;

static std::vector<LoadedLibrary> &libraries(void) {
  static std::vector<LoadedLibrary> *list = new std::vector<LoadedLibrary>;
  return *list;
}

struct Extent {
  const char *name;
  uintptr_t low, high;
};

static int find_extent(struct dl_phdr_info *info, size_t, void *context) {
  Extent *extent = (Extent *)context;
  if (!info->dlpi_name || strcmp(info->dlpi_name, extent->name) != 0) {
    return 0;
  }
  extent->low = UINTPTR_MAX;
  for (int i = 0; i < info->dlpi_phnum; i++) {
    const ElfW(Phdr) &segment = info->dlpi_phdr[i];
    if (segment.p_type == PT_LOAD) {
      uintptr_t start = info->dlpi_addr + segment.p_vaddr;
      extent->low = start < extent->low ? start : extent->low;
      extent->high = start + segment.p_memsz > extent->high ? start + segment.p_memsz : extent->high;
    }
  }
  return 1;
}

static void note_loaded(void *handle) {
  std::lock_guard<std::mutex> hold(g_librariesLock);
  for (LoadedLibrary &library : libraries()) {
    if (library.handle == handle) {
      library.loads++;
      return;
    }
  }
  struct link_map *map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map->l_name[0]) {
    return;
  }
  Extent extent = {map->l_name, 0, 0};
  if (dl_iterate_phdr(find_extent, &extent) && extent.low < extent.high) {
    libraries().push_back(LoadedLibrary{handle, extent.low, extent.high, 1});
  }
}

static void note_freed(void *handle) {
  std::lock_guard<std::mutex> hold(g_librariesLock);
  auto &list = libraries();
  for (size_t i = 0; i < list.size(); i++) {
    if (list[i].handle == handle && --list[i].loads == 0) {
      list.erase(list.begin() + (ptrdiff_t)i);
      return;
    }
  }
}

bool KvInLoadedLibrary(const void *code) {
  std::lock_guard<std::mutex> hold(g_librariesLock);
  for (const LoadedLibrary &library : libraries()) {
    if ((uintptr_t)code >= library.low && (uintptr_t)code < library.high) {
      return true;
    }
  }
  return false;
}

WIN32_EXPORT HMODULE WINAPI LoadLibraryA(LPCSTR fileName) {
  char path[4096];
  if (!module_path(fileName, path, sizeof(path))) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  void *module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    // The file is there but does not load (a missing symbol, most likely): say why, since the
    // error code alone would send the developer looking for a missing file.
    fprintf(stderr, "LoadLibraryA(%s): %s\n", fileName, dlerror());
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  note_loaded(module);
  return (HMODULE)module;
}

WIN32_EXPORT HMODULE WINAPI GetModuleHandleA(LPCSTR fileName) {
  char path[4096];
  void *module = nullptr;
  if (!fileName) {
    module = dlopen(nullptr, RTLD_NOW);   // the program itself
  } else if (module_path(fileName, path, sizeof(path))) {
    module = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  }
  if (!module) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  dlclose(module);   // GetModuleHandleA takes no reference; the module stays loaded
  return (HMODULE)module;
}

WIN32_EXPORT FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
  if (!module) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Names below 0x10000 are export ordinals, which our libraries do not have.
  if ((uintptr_t)procName < 0x10000) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void *symbol = dlsym(module, procName);
  // dlsym also searches the module's dependencies; NT finds only the module's own exports.
  struct link_map *map = nullptr;
  Dl_info where;
  if (symbol && dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map->l_name[0] &&
      (!dladdr(symbol, &where) || !where.dli_fname || strcmp(where.dli_fname, map->l_name) != 0)) {
    symbol = nullptr;
  }
  if (!symbol) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return (FARPROC)symbol;
}

WIN32_EXPORT BOOL WINAPI FreeLibrary(HMODULE module) {
  if (!module || dlclose(module) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  note_freed(module);
  return TRUE;
}
