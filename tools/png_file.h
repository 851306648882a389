// Writing an 8-bit RGB image to a PNG file.
#pragma once

#include <stddef.h>
#include <stdint.h>

// rgb holds height rows of width pixels, top row first, 3 bytes per pixel. Returns false with a
// message in `error` (of `errorSize` bytes) when the file cannot be written.
bool writePng(const char *path, int width, int height, const uint8_t *rgb, char *error,
              size_t errorSize);
