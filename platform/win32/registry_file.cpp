// Preloading the registry, and its text file for tools (the REGEDIT4 export format).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "win32/registry_store.h"
#include "win32/registry_tree.h"

// Fills the key store from callers or from a text file, and writes it back as text. Loading goes
// line by line through read_line, which remembers the current key and hands the data to read_data;
// saving walks the keys in store order through write_value, whose output read_data turns back into
// the same type and bytes. The public entry points that touch the store take the registry lock,
// while the functions ending in _locked and RegistryChanged expect it to be held already. The
// backing file's name is guarded by that same lock.
static std::string g_file;   // the backing file, "" when none

static bool save_locked(const char *file);

// Runs under the caller's registry lock, so it must use save_locked: RegistryStoreSave would lock
// the non-recursive mutex a second time. A failed write is only reported; the change stays in
// memory.
void RegistryChanged(void) {
  if (!g_file.empty() && !save_locked(g_file.c_str())) {
    fprintf(stderr, "registry: cannot write %s\n", g_file.c_str());
  }
}

void RegistryStoreClear(void) {
  RegistryLock();
  RegistryKeys().clear();
  // Forgetting the name without saving leaves the backing file's contents as they were.
  g_file.clear();
  RegistryUnlock();
}

bool RegistryStoreSetValue(const char *keyPath, const char *name, DWORD type, const void *data, DWORD bytes) {
  if (!keyPath || (!data && bytes > 0)) {
    return false;
  }
  RegistryLock();
  bool created;
  // Joining onto an empty path drops stray backslashes, so the key gets the same spelling of
  // separators as one opened through a handle.
  RegistryKey *key = RegistryCreateKey(RegistryJoin("", keyPath), &created);
  if (key) {
    RegistrySetValue(key, name, type, (const BYTE *)data, bytes);
    RegistryChanged();
  }
  RegistryUnlock();
  return key != nullptr;
}

bool RegistryStoreSetDword(const char *keyPath, const char *name, DWORD value) {
  return RegistryStoreSetValue(keyPath, name, REG_DWORD, &value, sizeof(value));
}

bool RegistryStoreSetString(const char *keyPath, const char *name, const char *value) {
  // The + 1 stores the terminator, which printable_string requires before it lets a value be
  // written as text. value must not be null, since strlen reads it first.
  return RegistryStoreSetValue(keyPath, name, REG_SZ, value, (DWORD)strlen(value) + 1);
}

const char *RegistryStoreDefaultFile(void) {
  const char *file = getenv("KORA_REGISTRY");
  // An empty variable counts as unset.
  return file && file[0] ? file : KORA_BIN_DIR "/registry.txt";
}

// Writing ------------------------------------------------------------------------------------

static void write_quoted(FILE *out, const char *text, size_t length) {
  fputc('"', out);
  for (size_t i = 0; i < length; i++) {
    // Quotes and backslashes get a backslash in front, which read_quoted strips again: a"b is
    // written as "a\"b".
    if (text[i] == '"' || text[i] == '\\') {
      fputc('\\', out);
    }
    fputc(text[i], out);
  }
  fputc('"', out);
}

// A REG_SZ can be written as text when it is one printable line ending in its terminator.
static bool printable_string(const RegistryValue &value) {
  if (value.type != REG_SZ || value.data.empty() || value.data.back() != 0) {
    return false;
  }
  // The loop stops before the final terminator. A zero byte further in fails the test, so such a
  // string goes out as hex and keeps its full length.
  for (size_t i = 0; i + 1 < value.data.size(); i++) {
    if (value.data[i] < 0x20 || value.data[i] == 0x7f) {
      return false;
    }
  }
  return true;
}

static void write_value(FILE *out, const RegistryValue &value) {
  if (value.name.empty()) {
    fputc('@', out);
  } else {
    write_quoted(out, value.name.c_str(), value.name.size());
  }
  fputc('=', out);
  if (printable_string(value)) {
    // The terminator is left out here and put back by read_data.
    write_quoted(out, (const char *)value.data.data(), value.data.size() - 1);
  } else if (value.type == REG_DWORD && value.data.size() == 4) {
    // The stored bytes are in the machine's own order, as read_data and RegistryStoreSetDword put
    // them there; 42 comes out as dword:0000002a. A REG_DWORD of another size falls through to the
    // hex form.
    DWORD number;
    memcpy(&number, value.data.data(), 4);
    fprintf(out, "dword:%08x", number);
  } else {
    if (value.type == REG_BINARY) {
      fputs("hex:", out);
    } else {
      fprintf(out, "hex(%x):", value.type);
    }
    for (size_t i = 0; i < value.data.size(); i++) {
      fprintf(out, i ? ",%02x" : "%02x", value.data[i]);
    }
  }
  fputc('\n', out);
}

static bool save_locked(const char *file) {
  // The temporary file sits beside the target, so the rename stays within one file system.
  std::string temporary = std::string(file) + ".new";
  FILE *out = fopen(temporary.c_str(), "w");
  if (!out) {
    return false;
  }
  fputs("REGEDIT4\n", out);
  for (const RegistryKey &key : RegistryKeys()) {
    if (key.path.find('\\') == std::string::npos && key.values.empty()) {
      continue;   // roots always exist
    }
    // A key without values still gets its line, or it would be lost on the next load.
    fprintf(out, "\n[%s]\n", key.path.c_str());
    for (const RegistryValue &value : key.values) {
      write_value(out, value);
    }
  }
  bool written = fflush(out) == 0 && !ferror(out);
  // The &= has no short circuit, so the file is closed even when the flush failed.
  written &= fclose(out) == 0;
  // Renaming replaces the old file in one step, so a crash never leaves half a registry.
  return written && rename(temporary.c_str(), file) == 0;
}

bool RegistryStoreSave(const char *file) {
  RegistryLock();
  bool saved = save_locked(file);
  RegistryUnlock();
  return saved;
}

// Reading ------------------------------------------------------------------------------------

// Reads a quoted string at *p into text, leaving *p after the closing quote.
static bool read_quoted(const char **p, std::string *text) {
  const char *s = *p;
  if (*s++ != '"') {
    return false;
  }
  text->clear();
  while (*s && *s != '"') {
    // A backslash makes the next character literal. One at the very end of the line is kept as
    // text, and the missing closing quote then fails the read.
    if (*s == '\\' && s[1]) {
      s++;
    }
    *text += *s++;
  }
  if (*s != '"') {
    return false;
  }
  *p = s + 1;
  return true;
}

static bool read_hex_bytes(const char *s, std::vector<BYTE> *bytes) {
  bytes->clear();
  while (*s) {
    char *end;
    unsigned long byte = strtoul(s, &end, 16);
    // Each item is one or two characters long and must end at a comma or the end of the line.
    if (end == s || end - s > 2 || byte > 0xff || (*end && *end != ',')) {
      return false;
    }
    bytes->push_back((BYTE)byte);
    // Stepping over the comma lets a trailing one end the list: "01,02," gives two bytes. Empty
    // input gives none, which is how a value without data reads back.
    s = *end ? end + 1 : end;
  }
  return true;
}

// Parses the data after '=' into a type and bytes.
static bool read_data(const char *s, DWORD *type, std::vector<BYTE> *bytes) {
  std::string text;
  char *end;
  if (*s == '"') {
    // After the closing quote nothing more may follow on the line.
    if (!read_quoted(&s, &text) || *s) {
      return false;
    }
    *type = REG_SZ;
    bytes->assign(text.begin(), text.end());
    bytes->push_back(0);
    return true;
  }
  if (strncmp(s, "dword:", 6) == 0) {
    unsigned long number = strtoul(s + 6, &end, 16);
    // The range test matters where unsigned long has 64 bits, as the cast to DWORD would drop the
    // upper half.
    if (end == s + 6 || *end || number > 0xffffffffUL) {
      return false;
    }
    DWORD value = (DWORD)number;
    *type = REG_DWORD;
    bytes->assign((BYTE *)&value, (BYTE *)&value + 4);
    return true;
  }
  if (strncmp(s, "hex:", 4) == 0) {
    *type = REG_BINARY;
    return read_hex_bytes(s + 4, bytes);
  }
  if (strncmp(s, "hex(", 4) == 0) {
    unsigned long number = strtoul(s + 4, &end, 16);
    if (end == s + 4 || strncmp(end, "):", 2) != 0 || number > 0xffffffffUL) {
      return false;
    }
    *type = (DWORD)number;
    return read_hex_bytes(end + 2, bytes);
  }
  return false;
}

// Applies one line of a file; key is the path of the last [key] line.
static bool read_line(char *line, std::string *key) {
  // Cutting at either character accepts files with CRLF line ends as well.
  size_t length = strcspn(line, "\r\n");
  line[length] = 0;
  if (length == 0 || line[0] == ';' || strcmp(line, "REGEDIT4") == 0) {
    return true;
  }
  bool created;
  if (line[0] == '[') {
    if (line[length - 1] != ']') {
      return false;
    }
    // Overwriting the bracket ends the path there, and line + 1 skips the opening one.
    line[length - 1] = 0;
    *key = RegistryJoin("", line + 1);
    return RegistryCreateKey(*key, &created) != nullptr;
  }
  std::string name;
  const char *s = line;
  if (*s == '@') {
    s++;
  } else if (!read_quoted(&s, &name)) {
    return false;
  }
  DWORD type;
  std::vector<BYTE> bytes;
  // The tests run left to right: a value before the first key line is refused, then s moves past
  // the '=' to the data.
  if (key->empty() || *s++ != '=' || !read_data(s, &type, &bytes)) {
    return false;
  }
  // The key line already created this key, so the lookup succeeds. It is repeated for each value
  // because no pointer into the store is kept between lines.
  RegistryKey *target = RegistryCreateKey(*key, &created);
  RegistrySetValue(target, name.c_str(), type, bytes.data(), (DWORD)bytes.size());
  return true;
}

static bool load_locked(const char *file) {
  FILE *in = fopen(file, "r");
  if (!in) {
    return false;
  }
  char *line = nullptr;
  size_t capacity = 0;
  std::string key;
  bool loaded = true;
  for (int number = 1; loaded && getline(&line, &capacity, in) >= 0; number++) {
    // The first bad line stops the load, and the lines before it stay applied.
    loaded = read_line(line, &key);
    if (!loaded) {
      fprintf(stderr, "%s:%d: not a registry line\n", file, number);
    }
  }
  free(line);
  fclose(in);
  return loaded;
}

bool RegistryStoreLoad(const char *file) {
  RegistryLock();
  bool loaded = load_locked(file);
  RegistryUnlock();
  return loaded;
}

// A file that cannot be opened counts as new and is created by the first change. One that fails to
// parse does not become the backing file, so later changes cannot overwrite it.
bool RegistryStoreUseFile(const char *file) {
  if (!file) {
    file = RegistryStoreDefaultFile();
  }
  RegistryLock();
  FILE *probe = fopen(file, "r");
  bool loaded = true;
  if (probe) {
    fclose(probe);
    loaded = load_locked(file);
  }
  if (loaded) {
    g_file = file;
  }
  RegistryUnlock();
  return loaded;
}
