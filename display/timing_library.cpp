// The mode-timing library VantixWT, loaded through the engine and reached through its one export.
// Once loaded it stays loaded for the driver image; only DrvEnableDriver forgets it.
#include "display.h"

static WCHAR kLibraryName[] = {'V', 'a', 'n', 't', 'i', 'x', 'W', 'T', '.', 'd', 'l', 'l', 0};
#define NOT_READY 256

LONG LoadTimingLibrary(TimingLibraryHandle *handle) {
  if (handle->image) {
    return 0;
  }
  HANDLE image = EngLoadImage(kLibraryName);
  if (!image) {
    return NOT_READY;
  }
  char entryName[] = "VEMTAB2";
  TimingEntry entry = (TimingEntry)EngFindImageProcAddress(image, entryName);
  if (!entry) {
    EngUnloadImage(image);
    return NOT_READY;
  }
  handle->image = image;
  handle->entry = entry;
  return 0;
}

LONG UnloadTimingLibrary(TimingLibraryHandle *handle) {
  if (handle->image) {
    EngUnloadImage(handle->image);
    if (handle->context) {
      EngFreeMem(handle->context);
    }
  }
  handle->image = nullptr;
  handle->context = nullptr;
  handle->entry = nullptr;
  return 0;
}

LONG CallTimingLibrary(TimingLibraryHandle *handle, ULONG command, ULONG_PTR argument, void *data) {
  return handle->entry(handle->context, command, argument, data);
}

LONG InitTimingLibrary(HANDLE hDriver, TimingLibraryHandle *handle, void *infoBlock) {
  if (!handle->image) {
    LONG loaded = LoadTimingLibrary(handle);
    if (loaded != 0) {
      return loaded;
    }
    LONG size = CallTimingLibrary(handle, 0, 0, nullptr);
    if (size < 1) {
      return NOT_READY;
    }
    handle->context = EngAllocMem(FL_ZERO_MEMORY, (ULONG)size, DISPLAY_POOL_TAG);
    if (!handle->context) {
      UnloadTimingLibrary(handle);
      return NOT_READY;
    }
  }
  if (!handle->context) {
    // Loaded earlier without a context that the library would size: not ready.
    return NOT_READY;
  }
  handle->initResult = CallTimingLibrary(handle, 1, (ULONG_PTR)hDriver, infoBlock);
  return 0;
}
