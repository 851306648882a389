#include <gtest/gtest.h>

#include <elf.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "win32/process.h"
#include "win32/win32.h"

TEST(Loader, FindsDeliverablesByTheirWindowsNames) {
  HMODULE icd = LoadLibraryA("Vnxoglnt.dll");
  ASSERT_NE(icd, nullptr);
  for (const char *name : {"VNXOGLNT.DLL", "vnxoglnt", "C:\\WINNT\\system32\\Vnxoglnt.dll", "Vnxoglnt."}) {
    HMODULE same = LoadLibraryA(name);
    EXPECT_EQ(same, icd) << name;
    FreeLibrary(same);
  }
  for (const char *name : {"VantixWT", "opengl32.dll"}) {   // a deliverable and a stand-in
    HMODULE other = LoadLibraryA(name);
    EXPECT_NE(other, nullptr) << name;
    EXPECT_NE(other, icd) << name;
    FreeLibrary(other);
  }
  EXPECT_TRUE(FreeLibrary(icd));
}

TEST(Loader, GetProcAddressFindsOnlyTheModulesExports) {
  HMODULE module = LoadLibraryA("KvExporter.dll");
  ASSERT_NE(module, nullptr);
  typedef int(WINAPI * SumProc)(int, int);
  SumProc sum = (SumProc)(void *)GetProcAddress(module, "ExporterSum");
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(sum(40, 2), 42);

  HMODULE icd = LoadLibraryA("Vnxoglnt.dll");
  ASSERT_NE(icd, nullptr);
  struct Case {
    HMODULE module;
    const char *name;
  } missing[] = {
      {module, "ExporterHidden"},   // defined but not exported
      {module, "NoSuchEntry"},
      {icd, "TlsAlloc"},            // exported by a library the module uses, not by the module
      {module, (const char *)(uintptr_t)1},   // an ordinal
  };
  for (const Case &c : missing) {
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(c.module, c.name), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PROC_NOT_FOUND);
  }
  FreeLibrary(icd);
  FreeLibrary(module);
}

TEST(Loader, GetModuleHandleOnlyFindsLoadedModules) {
  HMODULE module = LoadLibraryA("kvexporter");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(GetModuleHandleA("KVEXPORTER.DLL"), module);
  EXPECT_NE(GetModuleHandleA(nullptr), nullptr);   // the program itself
  FreeLibrary(module);
  SetLastError(0);
  EXPECT_EQ(GetModuleHandleA("NoSuchModule.dll"), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
}

TEST(Loader, MissingModulesFail) {
  for (const char *name : {"NoSuchModule.dll", "", ".dll", "C:\\WINNT\\", (const char *)nullptr}) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA(name), nullptr) << (name ? name : "(null)");
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
  }
  EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST(Loader, EnvironmentChoosesTheDirectory) {
  setenv("KORA_DLL_DIR", "/nonexistent-kora-dir", 1);
  HMODULE elsewhere = LoadLibraryA("Vnxoglnt.dll");
  setenv("KORA_DLL_DIR", KORA_BIN_DIR, 1);
  HMODULE here = LoadLibraryA("Vnxoglnt.dll");
  unsetenv("KORA_DLL_DIR");
  EXPECT_EQ(elsewhere, nullptr);
  EXPECT_NE(here, nullptr);
  FreeLibrary(here);
}

// A process's references go with it: the same id in a new process holds nothing.
TEST(Loader, AProcessReferencesGoWhenItEnds) {
  KvProcess *process = KvCreateProcess(0x10AD);
  KvProcess *previous = KvSetCurrentProcess(process);
  HMODULE module = LoadLibraryA("KvExporter.dll");
  EXPECT_EQ(LoadLibraryA("KvExporter.dll"), module);
  KvSetCurrentProcess(previous);
  KvDeleteProcess(process);
  ASSERT_NE(module, nullptr);
  process = KvCreateProcess(0x10AD);
  previous = KvSetCurrentProcess(process);
  SetLastError(0);
  EXPECT_EQ(GetModuleHandleA("KvExporter.dll"), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
  EXPECT_FALSE(FreeLibrary(module));
  KvSetCurrentProcess(previous);
  KvDeleteProcess(process);
}

// A module the system loaded (a driver) is no process's; one loaded for every process (opengl32's
// client driver) is each process's to use but not to free. Each is its holder's to free, once.
TEST(Loader, ModulesOfTheSystemAndOfEveryProcess) {
  struct Case {
    KvHolder holder;
    bool processSeesIt;
  } cases[] = {{KvForSystem, false}, {KvForEveryProcess, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.holder);
    KvHolder previousHolder = KvSetHolder(c.holder);
    HMODULE module = LoadLibraryA("KvExporter.dll");
    KvSetHolder(previousHolder);
    ASSERT_NE(module, nullptr);
    KvProcess *process = KvCreateProcess(0x10AE);
    KvProcess *previous = KvSetCurrentProcess(process);
    EXPECT_EQ(GetModuleHandleA("KvExporter.dll"), c.processSeesIt ? module : nullptr);
    EXPECT_EQ(GetProcAddress(module, "ExporterSum") != nullptr, c.processSeesIt);
    SetLastError(0);
    EXPECT_FALSE(FreeLibrary(module));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
    KvSetCurrentProcess(previous);
    KvDeleteProcess(process);
    previousHolder = KvSetHolder(c.holder);
    EXPECT_NE(GetProcAddress(module, "ExporterSum"), nullptr);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_FALSE(FreeLibrary(module));
    KvSetHolder(previousHolder);
  }
}

// A deliverable is mapped once per process that loads it, as NT maps an image into each: each
// process's handle names its own instance, whose globals are its own and which goes at its end,
// while the other's stays. A stand-in is the emulation's own, one for every process.
TEST(Loader, EachProcessMapsItsOwnInstanceOfADeliverable) {
  typedef int(WINAPI * CountProc)(void);
  KvProcess *a = KvCreateProcess(0x10AF), *b = KvCreateProcess(0x10B0);
  HMODULE module[2] = {}, opengl32[2] = {};
  CountProc count[2] = {};
  KvProcess *previous = KvCurrentProcess();
  for (int i = 0; i < 2; i++) {
    KvSetCurrentProcess(i ? b : a);
    module[i] = LoadLibraryA("KvExporter.dll");
    ASSERT_NE(module[i], nullptr);
    count[i] = (CountProc)(void *)GetProcAddress(module[i], "ExporterCount");
    ASSERT_NE(count[i], nullptr);
    opengl32[i] = LoadLibraryA("opengl32.dll");
  }
  EXPECT_NE(module[0], module[1]);
  EXPECT_EQ(opengl32[0], opengl32[1]);
  EXPECT_NE(opengl32[0], nullptr);
  KvSetCurrentProcess(a);
  EXPECT_EQ(count[0](), 1);
  EXPECT_EQ(count[0](), 2);
  EXPECT_EQ(GetModuleHandleA("KvExporter.dll"), module[0]);
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(module[1], "ExporterCount"), nullptr) << "B's instance";
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
  KvSetCurrentProcess(b);
  EXPECT_EQ(count[1](), 1) << "B's instance counts A's calls";
  EXPECT_EQ(GetModuleHandleA("KvExporter.dll"), module[1]);
  KvSetCurrentProcess(previous);
  KvDeleteProcess(a);
  KvSetCurrentProcess(b);
  EXPECT_EQ(count[1](), 2) << "B's instance went with A";
  EXPECT_TRUE(FreeLibrary(module[1]));
  EXPECT_TRUE(FreeLibrary(opengl32[1]));
  KvSetCurrentProcess(previous);
  KvDeleteProcess(b);
}

// Threads of one process loading the same deliverable at once: each load maps it outside the
// loader's lock (its constructors may load more), and the dynamic linker's own locks are never
// taken in two orders, so a round never hangs; the process gets one instance, whichever thread
// mapped first. A hang ends the child by its alarm.
TEST(Loader, ThreadsLoadingAtOnceShareOneInstanceAndNeverHang_Threads) {
  GTEST_FLAG_SET(death_test_style, std::string(KORA_TEST_ROUTE) == "qemu" ? "fast" : "threadsafe");
  EXPECT_EXIT(
      {
        alarm(120);
        const int kThreads = 4;
        bool same = true;
        for (int round = 0; round < 50 && same; round++) {
          HMODULE loaded[kThreads] = {};
          std::atomic<int> ready{0};
          std::vector<std::thread> threads;
          for (int i = 0; i < kThreads; i++) {
            threads.emplace_back([&, i] {
              ready++;
              while (ready.load() < kThreads) {
              }
              loaded[i] = LoadLibraryA(i % 2 ? "KvExporter.dll" : "VantixWT");
            });
          }
          for (std::thread &t : threads)
            t.join();
          for (int i = 0; i < kThreads; i++)
            same = same && loaded[i] && loaded[i] == loaded[i % 2];
          for (int i = 0; i < kThreads; i++)
            FreeLibrary(loaded[i]);
        }
        exit(same ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

namespace {

// A damaged copy of a real library, made from its bytes.
struct DamagedImage {
  const char *what;
  void (*damage)(std::vector<unsigned char> *bytes, size_t loadableEnd);
  bool fifo;   // the name is a FIFO's, not a file's: the bytes are never read
};

template <typename Header>
Header &HeaderOf(std::vector<unsigned char> *bytes) {
  return *(Header *)bytes->data();
}

typedef ElfW(Phdr) Phdr;
typedef ElfW(Dyn) Dyn;

// The nth program header of the type.
Phdr *SegmentOf(std::vector<unsigned char> *bytes, ElfW(Word) type, int nth = 0) {
  const ElfW(Ehdr) &header = HeaderOf<ElfW(Ehdr)>(bytes);
  for (size_t i = 0; i < header.e_phnum; i++) {
    Phdr *p = (Phdr *)(bytes->data() + header.e_phoff + i * sizeof(Phdr));
    if (p->p_type == type && nth-- == 0)
      return p;
  }
  return nullptr;
}

// An address well past every loadable segment of the image.
ElfW(Addr) PastTheImage(std::vector<unsigned char> *bytes) {
  ElfW(Addr) end = 0;
  for (int i = 0; Phdr *load = SegmentOf(bytes, PT_LOAD, i); i++)
    end = std::max<ElfW(Addr)>(end, load->p_vaddr + load->p_memsz);
  return end + 0x100000;
}

// The dynamic section's first entry with the tag (the relocation tables' tags: the one this build
// has), which the library must have.
Dyn *EntryOf(std::vector<unsigned char> *bytes, ElfW(Sxword) tag) {
  Phdr *dynamic = SegmentOf(bytes, PT_DYNAMIC);
  for (Dyn *d = (Dyn *)(bytes->data() + dynamic->p_offset); d->d_tag != DT_NULL; d++) {
    if (d->d_tag == tag)
      return d;
  }
  ADD_FAILURE() << "the library has no dynamic tag " << tag;
  static Dyn spare;
  return &spare;
}

ElfW(Sxword) RelocationTag() { return sizeof(void *) == 8 ? DT_RELA : DT_REL; }
ElfW(Sxword) RelocationSizeTag() { return sizeof(void *) == 8 ? DT_RELASZ : DT_RELSZ; }

// Fills the dynamic section's bytes with what fill gives for each.
template <typename Fill> void FillDynamic(std::vector<unsigned char> *bytes, Fill fill) {
  Phdr *dynamic = SegmentOf(bytes, PT_DYNAMIC);
  for (size_t i = 0; i < dynamic->p_filesz; i++)
    (*bytes)[dynamic->p_offset + i] = fill(i);
}

}  // namespace

// NT's loader reads an image's headers before it maps anything: a file that is no image of this
// machine and class, whose loadable segments do not fit in it or overlap, whose dynamic section
// or any table it names lies outside the image, or whose names lie past its string table, and a
// name that is no file at all, are refused with ERROR_BAD_EXE_FORMAT (a missing file stays
// ERROR_MOD_NOT_FOUND), and the program goes on.
TEST(Loader, DamagedImagesAreRefusedAsBadFormat) {
  std::vector<unsigned char> good;
  {
    FILE *f = fopen(KORA_BIN_DIR "/Vnxoglnt.so", "rb");
    ASSERT_NE(f, nullptr);
    unsigned char chunk[65536];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;)
      good.insert(good.end(), chunk, chunk + n);
    fclose(f);
  }
  typedef ElfW(Ehdr) Ehdr;
  typedef ElfW(Phdr) Phdr;
  const Ehdr &header = HeaderOf<Ehdr>(&good);
  size_t loadableEnd = 0;
  for (size_t i = 0; i < header.e_phnum; i++) {
    const Phdr &p = *(const Phdr *)(good.data() + header.e_phoff + i * sizeof(Phdr));
    if (p.p_type == PT_LOAD)
      loadableEnd = std::max<size_t>(loadableEnd, p.p_offset + p.p_filesz);
  }
  ASSERT_GT(loadableEnd, 4096u);
  const DamagedImage kImages[] = {
      {"empty", [](std::vector<unsigned char> *b, size_t) { b->clear(); }},
      {"the file header alone", [](std::vector<unsigned char> *b, size_t) { b->resize(sizeof(Ehdr)); }},
      {"garbage", [](std::vector<unsigned char> *b, size_t) {
         for (size_t i = 0; i < b->size(); i++)
           (*b)[i] = (unsigned char)(i * 2654435761u >> 13);
       }},
      {"the other build's class", [](std::vector<unsigned char> *b, size_t) {
         (*b)[EI_CLASS] = (*b)[EI_CLASS] == ELFCLASS64 ? ELFCLASS32 : ELFCLASS64;
       }},
      {"another machine", [](std::vector<unsigned char> *b, size_t) { HeaderOf<Ehdr>(b).e_machine = EM_ARM; }},
      {"a program", [](std::vector<unsigned char> *b, size_t) { HeaderOf<Ehdr>(b).e_type = ET_EXEC; }},
      {"program headers past the end", [](std::vector<unsigned char> *b, size_t) {
         HeaderOf<Ehdr>(b).e_phoff = (ElfW(Off))b->size() - 8;
       }},
      {"program headers of another size", [](std::vector<unsigned char> *b, size_t) {
         HeaderOf<Ehdr>(b).e_phentsize = sizeof(Phdr) + 4;
       }},
      {"cut to a quarter of its loadable bytes", [](std::vector<unsigned char> *b, size_t end) { b->resize(end / 4); }},
      {"cut to half of them", [](std::vector<unsigned char> *b, size_t end) { b->resize(end / 2); }},
      {"cut a page short of their end", [](std::vector<unsigned char> *b, size_t end) { b->resize(end - 4096); }},
      {"cut a byte short of their end", [](std::vector<unsigned char> *b, size_t end) { b->resize(end - 1); }},
      {"a dynamic section of random bytes", [](std::vector<unsigned char> *b, size_t) {
         FillDynamic(b, [](size_t i) { return (unsigned char)((i + 17) * 2246822519u >> 11); });
       }},
      {"a dynamic section of 0xFF", [](std::vector<unsigned char> *b, size_t) {
         FillDynamic(b, [](size_t) { return (unsigned char)0xFF; });
       }},
      {"a dynamic section of zeros", [](std::vector<unsigned char> *b, size_t) {
         FillDynamic(b, [](size_t) { return (unsigned char)0; });
       }},
      {"the dynamic segment outside the loadable ones", [](std::vector<unsigned char> *b, size_t) {
         SegmentOf(b, PT_DYNAMIC)->p_vaddr = PastTheImage(b);
       }},
      {"the string table outside the image", [](std::vector<unsigned char> *b, size_t) {
         EntryOf(b, DT_STRTAB)->d_un.d_ptr = PastTheImage(b);
       }},
      {"the relocation table outside the image", [](std::vector<unsigned char> *b, size_t) {
         EntryOf(b, RelocationTag())->d_un.d_ptr = PastTheImage(b);
       }},
      {"the relocation table's size huge", [](std::vector<unsigned char> *b, size_t) {
         EntryOf(b, RelocationSizeTag())->d_un.d_val = 0x7FFF0000;
       }},
      {"the constructors' array outside the image", [](std::vector<unsigned char> *b, size_t) {
         EntryOf(b, DT_INIT_ARRAY)->d_un.d_ptr = PastTheImage(b);
       }},
      {"a needed library's name at the string table's size", [](std::vector<unsigned char> *b, size_t) {
         EntryOf(b, DT_NEEDED)->d_un.d_val = EntryOf(b, DT_STRSZ)->d_un.d_val;
       }},
      {"loadable segments overlapping", [](std::vector<unsigned char> *b, size_t) {
         Phdr *first = SegmentOf(b, PT_LOAD), *second = SegmentOf(b, PT_LOAD, 1);
         while (second->p_vaddr >= first->p_vaddr + first->p_memsz)   // kept aligned as it was
           second->p_vaddr -= second->p_align;
       }},
      {"loadable segments out of order", [](std::vector<unsigned char> *b, size_t) {
         std::swap(*SegmentOf(b, PT_LOAD), *SegmentOf(b, PT_LOAD, 1));
       }},
      {"a FIFO", nullptr, true},
  };
  char dir[] = "/tmp/kora-damaged-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/Damaged.so";
  for (const DamagedImage &image : kImages) {
    SCOPED_TRACE(image.what);
    if (image.fifo) {
      ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    } else {
      std::vector<unsigned char> bytes = good;
      image.damage(&bytes, loadableEnd);
      FILE *f = fopen(file.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
      fclose(f);
    }
    setenv("KORA_DLL_DIR", dir, 1);
    SetLastError(0);
    HMODULE module = LoadLibraryA("Damaged.dll");
    DWORD error = GetLastError();
    SetLastError(0);
    HMODULE missing = LoadLibraryA("Missing.dll");
    DWORD missingError = GetLastError();
    unsetenv("KORA_DLL_DIR");
    EXPECT_EQ(module, nullptr);
    EXPECT_EQ(error, (DWORD)ERROR_BAD_EXE_FORMAT);
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(missingError, (DWORD)ERROR_MOD_NOT_FOUND);
    if (module)
      FreeLibrary(module);
    unlink(file.c_str());
  }
  unlink(file.c_str());
  rmdir(dir);
  HMODULE icd = LoadLibraryA("Vnxoglnt.dll");
  EXPECT_NE(icd, nullptr) << "the loader stopped loading after the damaged images";
  FreeLibrary(icd);
}
