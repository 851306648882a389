// The registry's keys and values in memory.
#include "win32/registry_tree.h"

#include <pthread.h>
#include <string.h>
#include <strings.h>

// Holds the registry as one flat list of keys, each with its full path and its values, searched
// linearly and without regard to case. Creating a key adds any missing parents first, so the list
// keeps parents ahead of children, the order the file writer relies on. One mutex guards it all,
// and callers hold it across a lookup and the use of the result, because returned pointers lead
// into vectors that may move when they grow.
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static std::vector<RegistryKey> g_keys;

static const char *const ROOT_NAMES[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                                         "HKEY_USERS"};

void RegistryLock(void) {
  pthread_mutex_lock(&g_lock);
}

void RegistryUnlock(void) {
  pthread_mutex_unlock(&g_lock);
}

std::vector<RegistryKey> &RegistryKeys(void) {
  return g_keys;
}

std::string RegistryJoin(const std::string &path, const char *subKey) {
  std::string joined = path;
  const char *p = subKey ? subKey : "";
  while (*p) {
    const char *end = strchr(p, '\\');
    size_t length = end ? (size_t)(end - p) : strlen(p);
    if (length > 0) {
      if (!joined.empty()) {
        joined += '\\';
      }
      joined.append(p, length);
    }
    // Steps past the component and its backslash; at the last component there is none to skip.
    // Joining "A" with "\b\\c" gives "A\b\c".
    p += length + (end ? 1 : 0);
  }
  return joined;
}

static bool is_root(const std::string &path) {
  for (const char *root : ROOT_NAMES) {
    if (strcasecmp(path.c_str(), root) == 0) {
      return true;
    }
  }
  return false;
}

static RegistryKey *lookup(const std::string &path) {
  for (RegistryKey &key : g_keys) {
    if (strcasecmp(key.path.c_str(), path.c_str()) == 0) {
      return &key;
    }
  }
  return nullptr;
}

// Roots are added on first lookup, so even a find can grow the list and invalidate key pointers
// obtained earlier.
RegistryKey *RegistryFindKey(const std::string &path) {
  RegistryKey *key = lookup(path);
  if (!key && is_root(path)) {
    bool created;
    key = RegistryCreateKey(path, &created);
  }
  return key;
}

RegistryKey *RegistryCreateKey(const std::string &path, bool *created) {
  *created = false;
  size_t slash = path.find('\\');
  if (!is_root(path.substr(0, slash))) {
    return nullptr;
  }
  // Create the missing keys from the root down, so that parents come before children.
  RegistryKey *key = nullptr;
  // For HKEY_USERS\a\b the prefixes are HKEY_USERS, HKEY_USERS\a and the full path. The break on
  // npos comes before end + 1 could wrap to zero.
  for (size_t end = slash; ; end = path.find('\\', end + 1)) {
    std::string prefix = path.substr(0, end);
    key = lookup(prefix);
    if (!key) {
      g_keys.push_back(RegistryKey{prefix, {}});
      key = &g_keys.back();
      *created = true;
    }
    if (end == std::string::npos) {
      break;
    }
  }
  return key;
}

RegistryValue *RegistryFindValue(RegistryKey *key, const char *name) {
  for (RegistryValue &value : key->values) {
    if (strcasecmp(value.name.c_str(), name ? name : "") == 0) {
      return &value;
    }
  }
  return nullptr;
}

void RegistrySetValue(RegistryKey *key, const char *name, DWORD type, const BYTE *data, DWORD bytes) {
  RegistryValue *value = RegistryFindValue(key, name);
  if (!value) {
    // The name keeps the spelling of its first use; later writes in another case replace only type
    // and data.
    key->values.push_back(RegistryValue{name ? name : "", type, {}});
    value = &key->values.back();
  }
  value->type = type;
  value->data.assign(data, data + bytes);
}

bool RegistryDeleteValue(RegistryKey *key, const char *name) {
  for (size_t i = 0; i < key->values.size(); i++) {
    if (strcasecmp(key->values[i].name.c_str(), name ? name : "") == 0) {
      // Erasing shifts the later values, so pointers to them no longer hold. Returning at once is
      // enough, as RegistrySetValue never adds a second value of the same name.
      key->values.erase(key->values.begin() + i);
      return true;
    }
  }
  return false;
}
