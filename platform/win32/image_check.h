// The loader's reading of an image's headers before the dynamic linker maps it, as NT's loader
// reads an image's headers and directories and refuses a damaged one (ERROR_BAD_EXE_FORMAT)
// before it maps anything.
#pragma once

#include <stddef.h>

// How many leading bytes of the library file the dynamic linker maps: up to the end of its last
// loadable segment. 0 when the file is no image the linker can map and run safely.
size_t KvImageMappedBytes(int file);
