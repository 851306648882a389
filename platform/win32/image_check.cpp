// An image's headers and dynamic section read from its file before the dynamic linker maps it. The
// linker trusts what it maps: it follows the dynamic section's addresses into the mapped image and
// asserts on what it does not expect, so a damaged image kills the program inside LoadLibraryA.
// What is read here is what the linker would follow: the loadable segments, the segments it reads
// in memory, and every address, size and string offset of the dynamic section.
#include "win32/image_check.h"

#include <elf.h>
#include <link.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

#if defined(__x86_64__)
constexpr unsigned char kImageClass = ELFCLASS64;
constexpr ElfW(Half) kImageMachine = EM_X86_64;
#else
constexpr unsigned char kImageClass = ELFCLASS32;
constexpr ElfW(Half) kImageMachine = EM_386;
#endif

// Tags newer than some systems' headers.
constexpr ElfW(Sxword) kRelrSize = 35, kRelr = 36, kRelrEntry = 37;
constexpr uint32_t kGnuProperty = 0x6474e553;

struct Image {
  int file;
  uint64_t size;
  std::vector<ElfW(Phdr)> loads;   // in the order of their addresses, none overlapping another
};

bool read_exact(int file, void *to, size_t bytes, uint64_t at) {
  return pread(file, to, bytes, (off_t)at) == (ssize_t)bytes;
}

// The loadable segment whose memory holds all of [address, address + bytes), or null.
const ElfW(Phdr) *load_holding(const Image &image, uint64_t address, uint64_t bytes) {
  for (const ElfW(Phdr) &load : image.loads) {
    uint64_t start = load.p_vaddr, end = start + load.p_memsz;
    if (address >= start && address <= end && bytes <= end - address)
      return &load;
  }
  return nullptr;
}

// Reads [address, address + bytes) of the image as the linker maps it: the file's bytes where the
// segment has them, zeros past them. False when no loadable segment holds it all.
bool read_mapped(const Image &image, uint64_t address, void *to, size_t bytes) {
  const ElfW(Phdr) *load = load_holding(image, address, bytes);
  if (!load)
    return false;
  uint64_t within = address - load->p_vaddr;
  size_t fromFile = within >= load->p_filesz ? 0 : (size_t)(load->p_filesz - within < bytes ? load->p_filesz - within : bytes);
  memset((char *)to + fromFile, 0, bytes - fromFile);
  return fromFile == 0 || read_exact(image.file, to, fromFile, load->p_offset + within);
}

// The loadable segments: each inside the file, aligned as the linker maps it, and in the order of
// their addresses without overlapping (the linker maps each over the span the first one reserved
// and asserts on the rest).
bool read_loads(Image *image, const ElfW(Ehdr) &header) {
  for (size_t i = 0; i < header.e_phnum; i++) {
    ElfW(Phdr) segment;
    if (!read_exact(image->file, &segment, sizeof segment, (uint64_t)header.e_phoff + i * sizeof segment))
      return false;
    if (segment.p_type != PT_LOAD)
      continue;
    uint64_t align = segment.p_align;
    if ((uint64_t)segment.p_offset + segment.p_filesz > image->size || segment.p_filesz > segment.p_memsz ||
        (uint64_t)segment.p_vaddr + segment.p_memsz > (uint64_t)UINTPTR_MAX || (align & (align - 1)) != 0 ||
        (align > 1 && (segment.p_vaddr - segment.p_offset) % align != 0))
      return false;
    if (!image->loads.empty()) {
      const ElfW(Phdr) &before = image->loads.back();
      if (segment.p_vaddr < (uint64_t)before.p_vaddr + before.p_memsz)
        return false;
    }
    image->loads.push_back(segment);
  }
  return !image->loads.empty();
}

// The segments the linker reads or changes in the mapped image lie in one loadable segment each;
// the dynamic one is there once. Sets *dynamic.
bool memory_segments_fit(const Image &image, const ElfW(Ehdr) &header, ElfW(Phdr) *dynamic) {
  int dynamics = 0;
  for (size_t i = 0; i < header.e_phnum; i++) {
    ElfW(Phdr) segment;
    if (!read_exact(image.file, &segment, sizeof segment, (uint64_t)header.e_phoff + i * sizeof segment))
      return false;
    uint32_t type = segment.p_type;
    if (type != PT_DYNAMIC && type != PT_TLS && type != PT_NOTE && type != PT_GNU_RELRO && type != kGnuProperty)
      continue;
    // A thread-local segment's zeroed part takes no room in the image.
    if (!load_holding(image, segment.p_vaddr, type == PT_TLS ? segment.p_filesz : segment.p_memsz))
      return false;
    if (type == PT_DYNAMIC) {
      *dynamic = segment;
      dynamics++;
    }
  }
  return dynamics == 1;
}

// What the dynamic section says, by tag: the last value of each of the basic tags (as the linker
// keeps them), and whether it was there.
struct Dynamic {
  ElfW(Xword) value[64];
  bool present[64];
  std::vector<ElfW(Xword)> strings;   // every string offset (NEEDED, SONAME, paths)
  bool gnuHash;
};

bool is_string_tag(ElfW(Sxword) tag) {
  return tag == DT_NEEDED || tag == DT_SONAME || tag == DT_RPATH || tag == DT_RUNPATH || tag == DT_AUXILIARY ||
         tag == DT_FILTER || tag == DT_CONFIG || tag == DT_DEPAUDIT || tag == DT_AUDIT;
}

// A tag whose value is an address in the image, with no size of its own (the string tags among the
// address range's are taken first).
bool is_lone_address_tag(ElfW(Sxword) tag) {
  return tag == DT_PLTGOT || tag == DT_HASH || tag == DT_SYMTAB || tag == DT_INIT || tag == DT_FINI ||
         tag == DT_SYMTAB_SHNDX || tag == DT_VERSYM || tag == DT_VERDEF || tag == DT_VERNEED ||
         (tag >= DT_ADDRRNGLO && tag <= DT_ADDRRNGHI);
}

// The dynamic section's entries up to its end mark, which lies within the segment; every lone
// address in a loadable segment.
bool read_dynamic(const Image &image, const ElfW(Phdr) &segment, Dynamic *dynamic) {
  memset(dynamic->value, 0, sizeof dynamic->value);
  memset(dynamic->present, 0, sizeof dynamic->present);
  dynamic->gnuHash = false;
  for (uint64_t at = 0; at + sizeof(ElfW(Dyn)) <= segment.p_memsz; at += sizeof(ElfW(Dyn))) {
    ElfW(Dyn) entry;
    if (!read_mapped(image, segment.p_vaddr + at, &entry, sizeof entry))
      return false;
    ElfW(Sxword) tag = entry.d_tag;
    if (tag == DT_NULL)
      return true;
    if (is_string_tag(tag))
      dynamic->strings.push_back(entry.d_un.d_val);
    else if (is_lone_address_tag(tag) && !load_holding(image, entry.d_un.d_ptr, 1))
      return false;
    dynamic->gnuHash |= tag == DT_GNU_HASH;
    if (tag >= 0 && tag < 64) {
      dynamic->value[tag] = entry.d_un.d_val;
      dynamic->present[tag] = true;
    }
  }
  return false;
}

// The tables the linker walks, each with its size, lie in one loadable segment; the entries have
// the sizes the linker reads them in; the tables it cannot do without are there; every string
// offset lies in the string table, which ends with a string's end.
bool dynamic_fits(const Image &image, const Dynamic &d) {
  static const ElfW(Sxword) kSized[][2] = {
      {DT_STRTAB, DT_STRSZ},           {DT_RELA, DT_RELASZ},           {DT_REL, DT_RELSZ},
      {DT_JMPREL, DT_PLTRELSZ},        {DT_INIT_ARRAY, DT_INIT_ARRAYSZ}, {DT_FINI_ARRAY, DT_FINI_ARRAYSZ},
      {DT_PREINIT_ARRAY, DT_PREINIT_ARRAYSZ}, {kRelr, kRelrSize},
  };
  for (const auto &pair : kSized) {
    if (d.present[pair[0]] && !load_holding(image, d.value[pair[0]], d.value[pair[1]]))
      return false;
  }
  static const ElfW(Xword) kEntries[][2] = {
      {DT_RELAENT, sizeof(ElfW(Rela))}, {DT_RELENT, sizeof(ElfW(Rel))},
      {DT_SYMENT, sizeof(ElfW(Sym))},   {kRelrEntry, sizeof(ElfW(Addr))},
  };
  for (const auto &entry : kEntries) {
    if (d.present[entry[0]] && d.value[entry[0]] != entry[1])
      return false;
  }
  if (d.present[DT_PLTREL] && d.value[DT_PLTREL] != DT_REL && d.value[DT_PLTREL] != DT_RELA)
    return false;
  if (!d.present[DT_STRTAB] || !d.present[DT_STRSZ] || !d.present[DT_SYMTAB] || !(d.present[DT_HASH] || d.gnuHash))
    return false;
  ElfW(Xword) strings = d.value[DT_STRSZ];
  for (ElfW(Xword) offset : d.strings) {
    if (offset >= strings)
      return false;
  }
  char last = 0;
  return strings == 0 || (read_mapped(image, d.value[DT_STRTAB] + strings - 1, &last, 1) && last == 0);
}

}  // namespace

size_t KvImageMappedBytes(int file) {
  struct stat status;
  ElfW(Ehdr) header;
  // Anything but a regular file (a FIFO, a device) is no image: reading one could block for ever.
  if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode) || !read_exact(file, &header, sizeof header, 0) ||
      memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != kImageClass ||
      header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_type != ET_DYN || header.e_machine != kImageMachine ||
      header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0)
    return 0;
  Image image = {file, (uint64_t)status.st_size, {}};
  if ((uint64_t)header.e_phoff + (uint64_t)header.e_phnum * sizeof(ElfW(Phdr)) > image.size ||
      !read_loads(&image, header))
    return 0;
  ElfW(Phdr) dynamicSegment;
  Dynamic dynamic;
  if (!memory_segments_fit(image, header, &dynamicSegment) || !read_dynamic(image, dynamicSegment, &dynamic) ||
      !dynamic_fits(image, dynamic))
    return 0;
  uint64_t end = 0;
  for (const ElfW(Phdr) &load : image.loads)
    end = (uint64_t)load.p_offset + load.p_filesz > end ? (uint64_t)load.p_offset + load.p_filesz : end;
  return (size_t)end;
}
