// The hardware layer's tuning values under HKEY_LOCAL_MACHINE\SOFTWARE\Kelvra Corporation\OpenGL.
// They are read at every bring-up, so a change takes effect at the next context creation. A value
// that is missing or of the wrong type or size is written back with its default, so that the key
// lists every setting.
#include <stdint.h>

#include "hw/hw_context.h"

GLuint __glHwGammaTimes1000 = 1000;

static const char SETTINGS_KEY[] = "SOFTWARE\\Kelvra Corporation\\OpenGL";

enum : GLuint {
  DEFAULT_MAX_TEX_SIZE = 2048,
  DEFAULT_HALF_WORDS = 0x10000,
  DEFAULT_MIN_WORDS = 2432,
  DEFAULT_VIDMEM_MIN_TEX_WIDTH = 32,
  DEFAULT_PCI_HEAP_SIZE = 0x500000,
  DEFAULT_TEXTURE_QUALITY = 2,
  // Push-buffer halves: 8 x W + 0x3800 bytes must stay far from overflowing, and a half must hold
  // the largest single run of words with room to spare.
  MIN_HALF_WORDS = 0x1000,
  MAX_HALF_WORDS = 0x100000,
  HEAP_SIZE_UNLIMITED = 0x80000000u,
};

// The texture-quality word of the triangle and point state sets, by the "TextureQuality" byte.
static GLuint TextureQualityWord(GLubyte quality) {
  switch (quality) {
  case 2:
    return 0xF40000;
  case 3:
    return 0xEC0000;
  default:
    return 0;
  }
}

// In the order the values are queried.
enum : GLint {
  SET_MAX_TEX_SIZE,
  SET_HALF_WORDS,
  SET_MIN_WORDS,
  SET_VIDMEM_MIN_TEX_WIDTH,
  SET_PCI_HEAP_SIZE,
  SET_TEXTURE_QUALITY,
  SET_GAMMA,
  SETTING_COUNT,
};

struct HwSetting {
  const char *name;
  DWORD type;
  DWORD bytes;
  DWORD defaultValue;
};

static const HwSetting kSettings[SETTING_COUNT] = {
    {"MaxTexSize", REG_DWORD, 4, DEFAULT_MAX_TEX_SIZE},
    {"CmdBufSizeWords", REG_DWORD, 4, DEFAULT_HALF_WORDS},
    {"CmdBufMinWords", REG_DWORD, 4, DEFAULT_MIN_WORDS},
    {"VidMemMinTexWidth", REG_DWORD, 4, DEFAULT_VIDMEM_MIN_TEX_WIDTH},
    {"MaxPCITexHeapSize", REG_DWORD, 4, DEFAULT_PCI_HEAP_SIZE},
    {"TextureQuality", REG_BINARY, 1, DEFAULT_TEXTURE_QUALITY},
    {"GammaTimes1000", REG_DWORD, 4, 1000},  // built in: never written back
};

// The order in which missing values are written back.
static const GLint kWriteBackOrder[] = {SET_HALF_WORDS,          SET_MIN_WORDS,     SET_MAX_TEX_SIZE,
                                        SET_VIDMEM_MIN_TEX_WIDTH, SET_PCI_HEAP_SIZE, SET_TEXTURE_QUALITY};

static void StoreSetting(HwChannelState *state, GLint id, DWORD value) {
  switch (id) {
  case SET_MAX_TEX_SIZE:
    state->maxTexSize = value;
    break;
  case SET_HALF_WORDS:
    state->halfWords = value;
    break;
  case SET_MIN_WORDS:
    state->minWords = value;
    break;
  case SET_VIDMEM_MIN_TEX_WIDTH:
    state->vidMemMinTexWidth = value;
    break;
  case SET_PCI_HEAP_SIZE:
    state->maxPciTexHeapSize = value;
    break;
  case SET_TEXTURE_QUALITY:
    state->triState[HW_STATE_TEX_QUALITY] = state->pointState[HW_STATE_TEX_QUALITY] =
        TextureQualityWord((GLubyte)value);
    break;
  case SET_GAMMA:
    __glHwGammaTimes1000 = value;
    break;
  }
}

// True when the value exists with the table's type and size; its data is then in *value.
static bool QuerySetting(HKEY key, const HwSetting &setting, DWORD *value) {
  BYTE data[4] = {};
  DWORD type = REG_NONE, bytes = setting.bytes;
  if (RegQueryValueExA(key, setting.name, nullptr, &type, data, &bytes) != ERROR_SUCCESS)
    return false;
  if (type != setting.type || bytes != setting.bytes)
    return false;
  *value = setting.bytes == 1 ? data[0] : (DWORD)data[0] | (DWORD)data[1] << 8 | (DWORD)data[2] << 16 | (DWORD)data[3] << 24;
  return true;
}

void __glHwReadRegistry(HwChannelState *state) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  char noClass[] = "";
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, SETTINGS_KEY, 0, noClass, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition) !=
      ERROR_SUCCESS)
    return;
  bool writeBack[SETTING_COUNT] = {};
  for (GLint id = 0; id < SETTING_COUNT; id++) {
    DWORD value = 0;
    if (disposition == REG_OPENED_EXISTING_KEY && QuerySetting(key, kSettings[id], &value))
      StoreSetting(state, id, value);
    else
      writeBack[id] = id != SET_GAMMA;
  }
  for (GLint id : kWriteBackOrder) {
    if (!writeBack[id])
      continue;
    const HwSetting &setting = kSettings[id];
    BYTE data[4] = {(BYTE)setting.defaultValue, (BYTE)(setting.defaultValue >> 8), (BYTE)(setting.defaultValue >> 16),
                    (BYTE)(setting.defaultValue >> 24)};
    RegSetValueExA(key, setting.name, 0, setting.type, data, setting.bytes);
  }
  RegCloseKey(key);
}

void __glHwSaveHeapSize(GLuint size) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SETTINGS_KEY, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
    return;
  BYTE data[4] = {(BYTE)size, (BYTE)(size >> 8), (BYTE)(size >> 16), (BYTE)(size >> 24)};
  RegSetValueExA(key, kSettings[SET_PCI_HEAP_SIZE].name, 0, REG_DWORD, data, sizeof data);
  RegCloseKey(key);
}

void __glHwLoadSettings(HwChannelState *state) {
  state->maxTexSize = DEFAULT_MAX_TEX_SIZE;
  state->vidMemMinTexWidth = DEFAULT_VIDMEM_MIN_TEX_WIDTH;
  state->maxPciTexHeapSize = DEFAULT_PCI_HEAP_SIZE;
  state->triState[HW_STATE_TEX_QUALITY] = state->pointState[HW_STATE_TEX_QUALITY] =
      TextureQualityWord(DEFAULT_TEXTURE_QUALITY);
  state->halfWords = DEFAULT_HALF_WORDS;
  state->minWords = DEFAULT_MIN_WORDS;
  __glHwReadRegistry(state);

  // A half size out of range takes the default, and so does a threshold the half cannot reach
  // (the registry keeps what the user wrote).
  if (state->halfWords < MIN_HALF_WORDS || state->halfWords > MAX_HALF_WORDS)
    state->halfWords = DEFAULT_HALF_WORDS;
  if (state->minWords >= state->halfWords)
    state->minWords = DEFAULT_MIN_WORDS;

  // Bit 31 asks for the size as it stands; otherwise the heap may take 2 MB for every whole 16 MB
  // of physical memory, and a larger size is lowered and saved.
  if (state->maxPciTexHeapSize & HEAP_SIZE_UNLIMITED) {
    state->maxPciTexHeapSize &= ~HEAP_SIZE_UNLIMITED;
    return;
  }
  MEMORYSTATUS memory = {};
  memory.dwLength = sizeof memory;
  GlobalMemoryStatus(&memory);
  uint64_t limit = ((uint64_t)memory.dwTotalPhys >> 24) << 21;
  if (state->maxPciTexHeapSize > limit) {
    state->maxPciTexHeapSize = (GLuint)limit;
    __glHwSaveHeapSize(state->maxPciTexHeapSize);
  }
}
