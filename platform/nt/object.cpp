// Kernel objects: headers, reference counts with deferred deletion, and the name space with its
// symbolic links, compared without regard to case as NT's object manager does.
#include <ctype.h>
#include <map>
#include <new>
#include <stdlib.h>

#include "nt/nt_internal.h"

// Recursive because holders call functions that lock again: IoDeleteSymbolicLink holds it across
// release. Being local to the function, it is built on first use and does not depend on the
// start-up order of other files.
std::recursive_mutex &NtLock(void) {
  static std::recursive_mutex lock;
  return lock;
}

// Maps folded names to headers. An entry holds no reference, so release must erase it before the
// header is freed.
static std::map<std::string, NtObjectHeader *> &names(void) {
  static std::map<std::string, NtObjectHeader *> &table = *new std::map<std::string, NtObjectHeader *>;   // never destroyed: see irql.cpp
  return table;
}

// Holds named and unnamed objects alike, from creation until their last reference goes.
static std::vector<NtObjectHeader *> &live(void) {
  static std::vector<NtObjectHeader *> &objects = *new std::vector<NtObjectHeader *>;   // never destroyed: see irql.cpp
  return objects;
}

static std::string folded(const std::string &name) {
  std::string key = name;
  for (char &c : key) {
    // The cast matters because tolower is undefined for negative values, which a signed char above
    // 0x7F would give.
    c = (char)tolower((unsigned char)c);
  }
  return key;
}

// The header sits in the same allocation, in front of the body, 16-aligned.
static const size_t kHeaderBytes = (sizeof(NtObjectHeader) + 15) & ~(size_t)15;

// Returns a zeroed body with one reference, owned by the caller, or null when memory runs out. The
// header needs placement new because it holds strings, which zeroed memory does not construct.
// destroy may be null.
void *NtObjectCreate(NtObjectKind kind, size_t bodyBytes, void (*destroy)(void *body)) {
  BYTE *block = (BYTE *)calloc(1, kHeaderBytes + bodyBytes);
  if (!block) {
    return nullptr;
  }
  NtObjectHeader *header = new (block) NtObjectHeader();
  header->kind = kind;
  header->references = 1;
  header->destroy = destroy;
  header->body = block + kHeaderBytes;
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  live().push_back(header);
  return header->body;
}

// Works only for pointers that NtObjectCreate returned; for any other address it steps back into
// unrelated memory.
NtObjectHeader *NtObjectHeaderOf(const void *body) {
  return (NtObjectHeader *)((BYTE *)body - kHeaderBytes);
}

// Returns false on a collision and leaves the object unnamed. An object that already has a name
// must be unnamed first, or its old key stays in the table.
bool NtObjectName(void *body, const std::string &name) {
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  std::string key = folded(name);
  if (names().count(key)) {
    return false;
  }
  NtObjectHeader *header = NtObjectHeaderOf(body);
  header->name = name;
  names()[key] = header;
  return true;
}

void NtObjectUnname(void *body) {
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  NtObjectHeader *header = NtObjectHeaderOf(body);
  if (!header->name.empty()) {
    names().erase(folded(header->name));
    header->name.clear();
  }
}

// "\\.\X" and "\??\X" are the user-mode and kernel spellings of "\DosDevices\X".
static std::string canonical(const std::string &path) {
  // Both prefixes are four characters long, hence substr(4): "\\.\kvgfx" becomes
  // "\DosDevices\kvgfx".
  if (path.rfind("\\\\.\\", 0) == 0) {
    return "\\DosDevices\\" + path.substr(4);
  }
  if (path.rfind("\\??\\", 0) == 0) {
    return "\\DosDevices\\" + path.substr(4);
  }
  return path;
}

// Takes no reference on the body it returns, so a caller that keeps it must add one.
void *NtObjectLookup(const std::string &path) {
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  std::string at = canonical(path);
  // The bound ends circular links with null. Eight lookups allow seven links in a row before the
  // object itself.
  for (int depth = 0; depth < 8; depth++) {
    auto found = names().find(folded(at));
    if (found == names().end()) {
      return nullptr;
    }
    if (found->second->kind != NtKindLink) {
      return found->second->body;
    }
    at = canonical(found->second->linkTarget);
  }
  return nullptr;
}

// Returns a copy, so callers can release objects while walking it without disturbing the live
// list. The bodies carry no added reference.
std::vector<void *> NtObjectsOfKind(NtObjectKind kind) {
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  std::vector<void *> result;
  for (NtObjectHeader *header : live()) {
    if (header->kind == kind) {
      result.push_back(header->body);
    }
  }
  return result;
}

// Drops one reference. At zero the object leaves both tables under the lock, so no lookup can find
// it while destroy runs. destroy must not free the body, which shares its allocation with the
// header freed here.
static void release(NtObjectHeader *header) {
  {
    std::lock_guard<std::recursive_mutex> hold(NtLock());
    if (header->references <= 0) {
      NtViolation("object %p dereferenced more often than referenced", header->body);
      return;
    }
    if (--header->references > 0) {
      return;
    }
    if (!header->name.empty()) {
      names().erase(folded(header->name));
    }
    for (size_t i = 0; i < live().size(); i++) {
      if (live()[i] == header) {
        live().erase(live().begin() + (long)i);
        break;
      }
    }
  }
  if (header->destroy) {
    header->destroy(header->body);
  }
  header->~NtObjectHeader();
  free(header);
}

// Frees everything whatever its reference count and without calling destroy, so body pointers
// still held elsewhere dangle afterwards.
void NtObjectForgetAll(void) {
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  for (NtObjectHeader *header : live()) {
    header->~NtObjectHeader();
    free(header);
  }
  live().clear();
  names().clear();
}

NTKERNELAPI VOID FASTCALL ObfReferenceObject(PVOID Object) {
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  NtObjectHeaderOf(Object)->references++;
}

NTKERNELAPI VOID FASTCALL ObfDereferenceObject(PVOID Object) { release(NtObjectHeaderOf(Object)); }

// Only null is rejected; the access, type and mode arguments do not affect the result.
NTKERNELAPI NTSTATUS NTAPI ObReferenceObjectByPointer(PVOID Object, ACCESS_MASK DesiredAccess, PVOID ObjectType,
                                                      KPROCESSOR_MODE AccessMode) {
  if (!Object) {
    return STATUS_INVALID_PARAMETER;
  }
  ObfReferenceObject(Object);
  return STATUS_SUCCESS;
}

NTKERNELAPI NTSTATUS NTAPI IoCreateSymbolicLink(PUNICODE_STRING SymbolicLinkName, PUNICODE_STRING DeviceName) {
  void *link = NtObjectCreate(NtKindLink, sizeof(ULONG), nullptr);
  if (!link) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  // The target is stored as text and resolved at lookup, so the link can be created before its
  // device exists.
  NtObjectHeaderOf(link)->linkTarget = NtNarrow(DeviceName);
  if (!NtObjectName(link, NtNarrow(SymbolicLinkName))) {
    // Frees the new link only: its name is still empty, so release leaves the existing entry in
    // the table.
    release(NtObjectHeaderOf(link));
    return STATUS_OBJECT_NAME_COLLISION;
  }
  return STATUS_SUCCESS;
}

NTKERNELAPI NTSTATUS NTAPI IoDeleteSymbolicLink(PUNICODE_STRING SymbolicLinkName) {
  // Held from the search through release, so the link cannot vanish in between.
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  auto found = names().find(folded(canonical(NtNarrow(SymbolicLinkName))));
  if (found == names().end() || found->second->kind != NtKindLink) {
    return STATUS_OBJECT_NAME_NOT_FOUND;
  }
  release(found->second);
  return STATUS_SUCCESS;
}

// Links are kernel bookkeeping, not driver leaks, but a driver that forgets to delete its link
// leaves a name behind: reported like any other leftover.
ULONG NtObjectTeardown(void) {
  ULONG count = 0;
  for (void *link : NtObjectsOfKind(NtKindLink)) {
    NtViolation("symbolic link %s left behind", NtObjectHeaderOf(link)->name.c_str());
    count++;
  }
  return count;
}

std::string NtNarrow(PCUNICODE_STRING string) {
  std::string text;
  if (string && string->Buffer) {
    // Length counts bytes, so half of it is the number of characters; an odd last byte is ignored.
    for (USHORT i = 0; i < string->Length / 2; i++) {
      WCHAR c = string->Buffer[i];
      text += c < 0x100 ? (char)c : '?';
    }
  }
  return text;
}

std::string NtNarrowZ(PCWSTR string) {
  std::string text;
  for (; string && *string; string++) {
    text += *string < 0x100 ? (char)*string : '?';
  }
  return text;
}

std::vector<WCHAR> NtWiden(const std::string &text) {
  std::vector<WCHAR> wide;
  for (char c : text) {
    // Going through unsigned char keeps 0x80 to 0xFF from being sign-extended: 0xE9 becomes
    // 0x00E9, not 0xFFE9.
    wide.push_back((WCHAR)(unsigned char)c);
  }
  wide.push_back(0);
  return wide;
}

// Copies nothing, so the source must outlive the string. A null source gives zero lengths and a
// null buffer.
NTKERNELAPI VOID NTAPI RtlInitUnicodeString(PUNICODE_STRING DestinationString, PCWSTR SourceString) {
  size_t length = 0;
  while (SourceString && SourceString[length]) {
    length++;
  }
  DestinationString->Length = (USHORT)(length * 2);
  DestinationString->MaximumLength = (USHORT)(SourceString ? length * 2 + 2 : 0);
  DestinationString->Buffer = (PWSTR)SourceString;
}

NTKERNELAPI VOID NTAPI RtlInitAnsiString(PANSI_STRING DestinationString, PCSTR SourceString) {
  size_t length = 0;
  while (SourceString && SourceString[length]) {
    length++;
  }
  DestinationString->Length = (USHORT)length;
  DestinationString->MaximumLength = (USHORT)(SourceString ? length + 1 : 0);
  DestinationString->Buffer = (PCHAR)SourceString;
}

NTKERNELAPI NTSTATUS NTAPI RtlAnsiStringToUnicodeString(PUNICODE_STRING DestinationString, PANSI_STRING SourceString,
                                                        BOOLEAN AllocateDestinationString) {
  ULONG bytes = (ULONG)SourceString->Length * 2;
  // Keeps the size with terminator inside a USHORT: 32766 characters need 65534 bytes and pass,
  // 32767 need 65536 and are refused.
  if (bytes + 2 > 0xFFFF) {
    return STATUS_INVALID_PARAMETER;
  }
  if (AllocateDestinationString) {
    DestinationString->Buffer = (PWSTR)ExAllocatePoolWithTag(PagedPool, bytes + 2, 0x72747355);
    if (!DestinationString->Buffer) {
      return STATUS_NO_MEMORY;
    }
    DestinationString->MaximumLength = (USHORT)(bytes + 2);
  } else if (DestinationString->MaximumLength < bytes) {
    return STATUS_BUFFER_OVERFLOW;
  }
  for (USHORT i = 0; i < SourceString->Length; i++) {
    DestinationString->Buffer[i] = (WCHAR)(unsigned char)SourceString->Buffer[i];
  }
  // A caller's buffer may fit the text exactly; then the result has no terminator and still
  // succeeds.
  if (DestinationString->MaximumLength >= bytes + 2) {
    DestinationString->Buffer[SourceString->Length] = 0;
  }
  DestinationString->Length = (USHORT)bytes;
  return STATUS_SUCCESS;
}

// Only for buffers that came from pool, not for strings set by RtlInitUnicodeString. Clearing the
// fields makes a second call do nothing.
NTKERNELAPI VOID NTAPI RtlFreeUnicodeString(PUNICODE_STRING UnicodeString) {
  if (UnicodeString->Buffer) {
    ExFreePool(UnicodeString->Buffer);
  }
  UnicodeString->Buffer = nullptr;
  UnicodeString->Length = UnicodeString->MaximumLength = 0;
}
