// The module loader. Deliverables and stand-ins are loaded by their Windows file names
// ("Vnxoglnt.dll", "VantixWT", "C:\WINNT\system32\opengl32.dll"): the directory and extension are
// dropped and the rest is matched, ignoring case as NT does, against the libraries in the bin
// directory, where "<Name>.so" (a deliverable) or "lib<Name>.so" (a stand-in) is taken.
// LoadLibraryA does not call DllMain: opengl32's stand-in calls the client driver's itself.
//
// The loader keeps, as NT's loader does per process, who has loaded each module: every process its
// own references, the system those of the kernel-mode stand-ins' drivers, and "every process" those
// of what the emulation loads once for all (see KvSetHolder). A deliverable is mapped once per
// holder, as NT maps an image into each process that loads it: each process that loads the client
// driver has an instance of its own, with its own globals, whose handle is its own. The stand-ins
// are the emulation itself and are mapped once for every holder. A module handle works only for a
// holder of the module: another process's module, or a driver the kernel loaded, is one it never
// loaded (ERROR_MOD_NOT_FOUND), and its FreeLibrary leaves the module to its holders. A process's
// references go when it ends; the libraries the program started with are every process's for good.
#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "win32/image_check.h"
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
  // A module a process loads for itself (a deliverable, not one of the emulation's own stand-ins)
  // is mapped once per holder, as NT maps an image into each process: file names it, and an
  // instance after the first runs from a copy of the file, so that the dynamic linker maps another
  // instance with its own globals (one file maps once however it is named).
  std::string file;  // empty for a module shared by every holder
  int copy;          // the copy's descriptor, open while the instance is loaded (its name is the
                     // instance's); -1 for the file itself
};

std::mutex gModulesLock;
std::vector<Module> gModules;
// NT's loader lock: one thread at a time maps or unmaps images, so the dynamic linker's own locks
// are only ever taken by one of our loads at a time. Recursive, as NT's is: a library's
// constructors and destructors may load and free modules themselves.
std::recursive_mutex gLoaderLock;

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

bool holds(Module *m) {
  LONG *own = count_of(m, false);
  return own && *own > 0;
}

// Whether the caller may use m: it holds it, or the module is every process's (a process only).
bool usable(Module *m) {
  if (!m)
    return false;
  return m->program || holds(m) || (KvCurrentHolder() == KvForCurrentProcess && m->everyProcess > 0);
}

// The caller's own instance of a per-holder module file, or null. Caller holds gModulesLock.
Module *instance_of(const char *file) {
  for (Module &m : gModules) {
    if (!m.file.empty() && m.file == file && usable(&m))
      return &m;
  }
  return nullptr;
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
    gModules.push_back({program, true, 0, 0, {}, {}, -1});
    for (map = map->l_next; map; map = map->l_next) {
      void *library = map->l_name[0] ? dlopen(map->l_name, RTLD_NOW | RTLD_NOLOAD) : nullptr;
      if (library && !find(library))
        gModules.push_back({library, true, 0, 0, {}, {}, -1});
      else if (library)
        dlclose(library);
    }
  });
}

// Whether a library file is one a process loads for itself: a deliverable ("<Name>.so"), not a
// stand-in of the emulation ("lib<Name>.so"), which every process shares.
bool per_holder(const char *path) {
  const char *name = strrchr(path, '/');
  return strncmp(name ? name + 1 : path, "lib", 3) != 0;
}

// Whether the file at path is an image this build's linker can map whole.
bool image_fits(const char *path) {
  int file = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);   // a FIFO under the name must not block
  if (file < 0)
    return false;
  size_t bytes = KvImageMappedBytes(file);
  close(file);
  return bytes > 0;
}

// NT's answer for an image that is there and does not load, from the dynamic linker's reason: a
// library it needs is missing (126), a symbol it imports is (127), or the image is refused (193).
DWORD load_error(const char *why) {
  if (why && strstr(why, "cannot open shared object file"))
    return ERROR_MOD_NOT_FOUND;
  if (why && strstr(why, "undefined symbol"))
    return ERROR_PROC_NOT_FOUND;
  return ERROR_BAD_EXE_FORMAT;
}

// A copy in memory of the part of the file the linker maps, for another instance of it; -1 when
// it cannot be made. Its symbols and debugging sections stay in the file alone: a copy costs the
// library's size in memory, not the file's, while its instance is loaded.
int copy_of(const char *path) {
  const char *name = strrchr(path, '/');
  int in = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  size_t left = in < 0 ? 0 : KvImageMappedBytes(in);
  int out = left ? memfd_create(name ? name + 1 : path, MFD_CLOEXEC) : -1;
  bool ok = out >= 0;
  char chunk[65536];
  for (off_t at = 0; ok && left > 0;) {
    ssize_t n = pread(in, chunk, left < sizeof chunk ? left : sizeof chunk, at);
    ok = n > 0 && write(out, chunk, (size_t)n) == n;
    at += n;
    left -= ok ? (size_t)n : 0;
  }
  if (in >= 0)
    close(in);
  if (!ok && out >= 0) {
    close(out);
    out = -1;
  }
  return out;
}

// Maps a new instance of a per-holder module file: the file itself while no instance of it is
// loaded, else a copy. Sets *copy to the copy's descriptor (-1: none). Null when it does not load;
// *shared when the file turns out to be one the program started with, which is every holder's.
void *map_instance(const char *path, int *copy, bool *shared) {
  *copy = -1;
  *shared = false;
  if (void *loaded = dlopen(path, RTLD_NOW | RTLD_NOLOAD)) {
    std::lock_guard<std::mutex> g(gModulesLock);
    Module *m = find(loaded);
    if (m && m->program) {
      *shared = true;
      return loaded;
    }
    dlclose(loaded);
    *copy = copy_of(path);
    if (*copy < 0)
      return nullptr;
    char name[64];
    snprintf(name, sizeof name, "/proc/self/fd/%d", *copy);
    void *instance = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (instance && find(instance)) {
      // The linker answered with an instance it already has under that name: no new one.
      dlclose(instance);
      instance = nullptr;
    }
    if (!instance) {
      close(*copy);
      *copy = -1;
    }
    return instance;
  }
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

// The stand-ins are the emulated system itself: once a module has brought one in, it stays mapped
// for the program's life, whatever unloads the module later. Each keeps process-wide tables (a
// process's rundown, its hooks) that name its own code, so unmapping it with the last instance of
// the client driver that needed it would leave those pointing at nothing.
struct StandIns {
  const char *dir;
  std::vector<std::string> names;
};

// Only collects the names: the walk holds the dynamic linker's list lock, and a dlopen under it
// takes the linker's load lock after it, the reverse of a load on another thread (which holds the
// load lock and then takes the list lock): two threads loading at once would wait for each other.
int note_stand_in(struct dl_phdr_info *info, size_t, void *context) {
  StandIns *found = (StandIns *)context;
  char name[4096];
  if (!info->dlpi_name || !info->dlpi_name[0] || !realpath(info->dlpi_name, name))
    return 0;
  const char *base = strrchr(name, '/');
  if (!base || strncmp(base + 1, "lib", 3) != 0 || (size_t)(base - name) != strlen(found->dir) ||
      strncmp(name, found->dir, (size_t)(base - name)) != 0)
    return 0;
  found->names.push_back(info->dlpi_name);
  return 0;
}

void pin_stand_ins(void) {
  char dir[4096];
  if (!realpath(bin_dir(), dir))
    return;
  StandIns found = {dir, {}};
  dl_iterate_phdr(note_stand_in, &found);
  for (const std::string &name : found.names) {
    if (void *pinned = dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
      dlclose(pinned);
  }
}

void unload(const Module &m) {
  dlclose(m.handle);
  if (m.copy >= 0)
    close(m.copy);
}

}  // namespace

WIN32_EXPORT HMODULE WINAPI LoadLibraryA(LPCSTR fileName) {
  note_program();
  char path[4096];
  if (!module_path(fileName, path, sizeof(path))) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  bool perHolder = per_holder(path);
  if (perHolder) {
    std::lock_guard<std::mutex> g(gModulesLock);
    if (Module *m = instance_of(path)) {
      ++*count_of(m, true);
      return (HMODULE)m->handle;
    }
  }
  // Checked before the dynamic linker maps it: it would map a damaged image's missing pages, follow
  // its dynamic section's addresses or assert on its segments, and the program would die inside
  // the call. The linker refuses the rest itself.
  if (!image_fits(path)) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> loading(gLoaderLock);
  int copy = -1;
  bool shared = !perHolder;
  // Mapped outside the table's lock: the library's constructors may call the loader.
  void *module = perHolder ? map_instance(path, &copy, &shared) : dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    // The file is there but does not load: say why, since the error code alone does not.
    const char *why = dlerror();
    fprintf(stderr, "LoadLibraryA(%s): %s\n", fileName, why ? why : "no copy of the file could be made");
    SetLastError(load_error(why));
    return nullptr;
  }
  pin_stand_ins();
  void *answer;
  bool known;
  {
    std::lock_guard<std::mutex> g(gModulesLock);
    // Another thread of the same process may have loaded the file while this one waited for the
    // loader lock: the process keeps the instance recorded first.
    Module *m = shared ? find(module) : instance_of(path);
    known = m != nullptr;
    if (!m) {
      gModules.push_back({module, false, 0, 0, {}, shared ? std::string() : std::string(path), copy});
      m = &gModules.back();
    }
    ++*count_of(m, true);
    answer = m->handle;
  }
  if (known) {
    dlclose(module);   // the record holds the linker's reference already
    if (copy >= 0)
      close(copy);
  }
  return (HMODULE)answer;
}

WIN32_EXPORT HMODULE WINAPI GetModuleHandleA(LPCSTR fileName) {
  note_program();
  char path[4096];
  void *module = nullptr;
  if (!fileName) {
    module = dlopen(nullptr, RTLD_NOW);   // the program itself
  } else if (module_path(fileName, path, sizeof(path))) {
    if (per_holder(path)) {
      std::lock_guard<std::mutex> g(gModulesLock);
      if (Module *m = instance_of(path))
        return (HMODULE)m->handle;
    }
    module = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  }
  if (module) {
    dlclose(module);   // GetModuleHandleA takes no reference; the module stays loaded
  }
  std::lock_guard<std::mutex> g(gModulesLock);
  Module *m = module ? find(module) : nullptr;
  // Another holder's instance of a per-holder file is not the caller's module.
  if (!m || !m->file.empty() || !usable(m)) {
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
  std::vector<Module> unloaded;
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
      unloaded.push_back(*m);
      gModules.erase(gModules.begin() + (m - gModules.data()));
    }
  }
  // Outside the table's lock: the library's destructors may call the loader.
  std::lock_guard<std::recursive_mutex> unloading(gLoaderLock);
  for (const Module &m : unloaded)
    unload(m);
  return TRUE;
}

void KvLoaderEndProcess(DWORD process) {
  std::vector<Module> unloaded;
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
        unloaded.push_back(m);
        gModules.erase(gModules.begin() + i);
      }
    }
  }
  std::lock_guard<std::recursive_mutex> unloading(gLoaderLock);
  for (const Module &m : unloaded)
    unload(m);
}
