/*
 * Encodes the image row by row through libpng, turning a failure to open, encode or close the file
 * into false and a message.
 */
#include "png_file.h"

#include <errno.h>
#include <png.h>
#include <stdio.h>
#include <string.h>

// libpng reports errors by longjmp; the handler stores the text and jumps back to writePng.
struct PngErrorState {
  char *error;
  size_t size;
};

static void pngError(png_structp png, png_const_charp message) {
  PngErrorState *state = (PngErrorState *)png_get_error_ptr(png);
  snprintf(state->error, state->size, "libpng: %s", message);
  // libpng requires that an error handler never return, so this unwinds to the setjmp in writePng.
  png_longjmp(png, 1);
}

static void pngWarning(png_structp, png_const_charp) {}

bool writePng(const char *path, int width, int height, const uint8_t *rgb, char *error,
              size_t errorSize) {
  FILE *file = fopen(path, "wb");
  if (!file) {
    snprintf(error, errorSize, "cannot open %s for writing: %s", path, strerror(errno));
    return false;
  }
  PngErrorState state = {error, errorSize};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, pngError, pngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    snprintf(error, errorSize, "libpng could not start");
    png_destroy_write_struct(&png, &info);
    fclose(file);
    return false;
  }
  bool ok = false;
  // Zero on the direct call; after an error it comes back nonzero, so writing is skipped, ok stays
  // false and the cleanup below still runs.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; y++) png_write_row(png, rgb + (size_t)y * width * 3);
    png_write_end(png, info);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  // Closing flushes buffered data, so a full disk may show up only here; testing ok keeps an
  // earlier libpng message from being overwritten.
  if (fclose(file) != 0 && ok) {
    snprintf(error, errorSize, "cannot finish %s: %s", path, strerror(errno));
    ok = false;
  }
  return ok;
}
