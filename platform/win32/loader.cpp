// The module loader. Deliverables and stand-ins are loaded by their Windows file names
// ("Vnxoglnt.dll", "VantixWT", "C:\WINNT\system32\opengl32.dll"): the directory and extension are
// dropped and the rest is matched, ignoring case as NT does, against the libraries in the bin
// directory, where "<Name>.so" (a deliverable) or "lib<Name>.so" (a stand-in) is taken.
// LoadLibraryA does not call DllMain: opengl32's stand-in calls the client driver's itself.
//
// The emulation maps a library once for all its processes, so the loader keeps, as NT's loader does
// per process, who has loaded each module: every process its own references, the system those of
// the kernel-mode stand-ins' drivers, and "every process" those of what opengl32 loads once for all
// (see KvSetHolder). A module handle works only for a holder of the module: another process's
// module, or a driver the kernel loaded, is one it never loaded (ERROR_MOD_NOT_FOUND), and its
// FreeLibrary leaves the module to its holders. A process's references go when it ends; the
// libraries the program started with are every process's for good.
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

namespace {

struct Holding {
  DWORD process;
  LONG count;
};

struct Module {
  void *handle;     // the dynamic linker's; the module holds one reference of its while loaded
  bool program;     // loaded with the program: every process's, never unloaded
  LONG system;      // references of the kernel-mode stand-ins
  LONG everyProcess;
  std::vector<Holding> processes;
  uintptr_t low, high;  // where a LoadLibraryA module's code and data lie; none for the program's
};

std::mutex gModulesLock;
std::vector<Module> gModules;

Module *find(void *handle) {
  for (Module &m : gModules) {
    if (m.handle == handle)
      return &m;
  }
  return nullptr;
}

// The calling thread's references in m: its process's, the system's or every process's.
LONG *count_of(Module *m, bool add) {
  switch (KvCurrentHolder()) {
    case KvForSystem:
      return &m->system;
    case KvForEveryProcess:
      return &m->everyProcess;
    case KvForCurrentProcess:
      break;
  }
  DWORD process = KvCurrentProcessIdUnlocked();
  for (Holding &h : m->processes) {
    if (h.process == process)
      return &h.count;
  }
  if (!add)
    return nullptr;
  m->processes.push_back({process, 0});
  return &m->processes.back().count;
}

// Whether the caller may use m: it holds it, or the module is every process's (a process only).
bool usable(Module *m) {
  if (!m)
    return false;
  LONG *own = count_of(m, false);
  return m->program || (own && *own > 0) ||
         (KvCurrentHolder() == KvForCurrentProcess && m->everyProcess > 0);
}

// Drops the processes that hold no reference any more.
void prune(Module *m) {
  size_t kept = 0;
  for (const Holding &h : m->processes) {
    if (h.count > 0)
      m->processes[kept++] = h;
  }
  m->processes.resize(kept);
}

bool unheld(const Module &m) {
  if (m.program || m.system > 0 || m.everyProcess > 0)
    return false;
  for (const Holding &h : m.processes) {
    if (h.count > 0)
      return false;
  }
  return true;
}

// The program and the libraries it started with, recorded at the loader's first use.
void note_program(void) {
  static std::once_flag once;
  std::call_once(once, [] {
    void *program = dlopen(nullptr, RTLD_NOW);
    struct link_map *map = nullptr;
    if (!program || dlinfo(program, RTLD_DI_LINKMAP, &map) != 0)
      return;
    std::lock_guard<std::mutex> g(gModulesLock);
    gModules.push_back({program, true, 0, 0, {}, 0, 0});
    for (map = map->l_next; map; map = map->l_next) {
      void *library = map->l_name[0] ? dlopen(map->l_name, RTLD_NOW | RTLD_NOLOAD) : nullptr;
      if (library && !find(library))
        gModules.push_back({library, true, 0, 0, {}, 0, 0});
      else if (library)
        dlclose(library);
    }
  });
}

struct Extent {
  const char *name;
  uintptr_t low, high;
};

int find_extent(struct dl_phdr_info *info, size_t, void *context) {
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

// The address range a loaded module's segments take; none (0, 0) where the linker names no file.
void extent_of(void *handle, uintptr_t *low, uintptr_t *high) {
  struct link_map *map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map->l_name[0]) {
    return;
  }
  Extent extent = {map->l_name, 0, 0};
  if (dl_iterate_phdr(find_extent, &extent) && extent.low < extent.high) {
    *low = extent.low;
    *high = extent.high;
  }
}

}  // namespace

bool KvInLoadedLibrary(const void *code) {
  std::lock_guard<std::mutex> g(gModulesLock);
  for (const Module &m : gModules) {
    if ((uintptr_t)code >= m.low && (uintptr_t)code < m.high) {
      return true;
    }
  }
  return false;
}

WIN32_EXPORT HMODULE WINAPI LoadLibraryA(LPCSTR fileName) {
  note_program();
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
  bool known;
  {
    std::lock_guard<std::mutex> g(gModulesLock);
    Module *m = find(module);
    known = m != nullptr;
    if (!m) {
      gModules.push_back({module, false, 0, 0, {}, 0, 0});
      m = &gModules.back();
      extent_of(module, &m->low, &m->high);
    }
    ++*count_of(m, true);
  }
  if (known)
    dlclose(module);   // the record holds the linker's reference already
  return (HMODULE)module;
}

WIN32_EXPORT HMODULE WINAPI GetModuleHandleA(LPCSTR fileName) {
  note_program();
  char path[4096];
  void *module = nullptr;
  if (!fileName) {
    module = dlopen(nullptr, RTLD_NOW);   // the program itself
  } else if (module_path(fileName, path, sizeof(path))) {
    module = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  }
  if (module) {
    dlclose(module);   // GetModuleHandleA takes no reference; the module stays loaded
  }
  std::lock_guard<std::mutex> g(gModulesLock);
  if (!module || !usable(find(module))) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return (HMODULE)module;
}

WIN32_EXPORT FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
  if (!module) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  note_program();
  // Looked up under the lock, so that no holder's FreeLibrary unloads the module meanwhile.
  std::lock_guard<std::mutex> g(gModulesLock);
  if (!usable(find(module))) {
    SetLastError(ERROR_MOD_NOT_FOUND);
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
  note_program();
  void *unload = nullptr;
  {
    std::lock_guard<std::mutex> g(gModulesLock);
    Module *m = find(module);
    LONG *own = m ? count_of(m, false) : nullptr;
    if (!own || *own <= 0) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return FALSE;
    }
    --*own;
    prune(m);
    if (unheld(*m)) {
      unload = m->handle;
      gModules.erase(gModules.begin() + (m - gModules.data()));
    }
  }
  // Outside the lock: the library's destructors may call the loader.
  if (unload)
    dlclose(unload);
  return TRUE;
}

void KvLoaderEndProcess(DWORD process) {
  std::vector<void *> unload;
  {
    std::lock_guard<std::mutex> g(gModulesLock);
    for (size_t i = gModules.size(); i-- > 0;) {
      Module &m = gModules[i];
      for (Holding &h : m.processes) {
        if (h.process == process)
          h.count = 0;
      }
      prune(&m);
      if (unheld(m)) {
        unload.push_back(m.handle);
        gModules.erase(gModules.begin() + i);
      }
    }
  }
  for (void *handle : unload)
    dlclose(handle);
}
