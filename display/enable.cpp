// The driver's entry: the DDI table for the engine, and the life of a PDEV.
#include <string.h>

#include "display.h"
#include "ddi_table.h"

// State shared by every PDEV: the engine version, the timing library, the resource manager link
// and the buffers with their sizes. It starts zeroed, and the null and flag tests below rely on
// that to do each piece of setup once. DrvEnableDriver has to run first, since DrvEnablePDEV reads
// the version it stores.
DisplayModule g_display;

extern "C" __attribute__((visibility("default"))) BOOL APIENTRY DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA *pded) {
  // Written as far as the engine's record reaches.
  if (cj >= offsetof(DRVENABLEDATA, pdrvfn) + sizeof(pded->pdrvfn)) {
    pded->pdrvfn = (DRVFN *)kDisplayDdiTable;
  }
  // Each test takes the field's offset plus its size. A cj of 8, for example, covers the version
  // and this count but not the table pointer.
  if (cj >= offsetof(DRVENABLEDATA, c) + sizeof(pded->c)) {
    pded->c = DISPLAY_DDI_COUNT;
  }
  if (cj >= sizeof(pded->iDriverVersion)) {
    pded->iDriverVersion = DDI_DRIVER_VERSION_NT4;
  }
  // A library loaded by an earlier enable is forgotten, not unloaded.
  g_display.timing.image = nullptr;
  g_display.engineVersion = iEngineVersion;
  return TRUE;
}

// A failed request gives the caller's fallback. The word starts at zero, so a request that
// succeeds without writing it reads as 0.
static uint32_t word_answer(HANDLE h, DWORD code, uint32_t failed) {
  uint32_t value = 0;
  return DisplayIoctl(h, code, nullptr, 0, &value, sizeof(value), nullptr) ? value : failed;
}

// The size is both input and result: it drops to 0 when the allocation fails, so a null buffer
// never carries a nonzero size. A size of 0 allocates nothing.
static uint8_t *zeroed_buffer(uint32_t *size) {
  uint8_t *buffer = *size ? (uint8_t *)EngAllocMem(FL_ZERO_MEMORY, *size, DISPLAY_POOL_TAG) : nullptr;
  if (!buffer) {
    *size = 0;
  }
  return buffer;
}

// Read once per boot; every later PDEV shares the answers and the buffers.
static void read_memory_facts(HANDLE h) {
  DisplayModule *m = &g_display;
  if (m->memoryFactsRead) {
    return;
  }
  // Set before the requests, so a failed one is not retried by the next PDEV; its fallback stays
  // in force.
  m->memoryFactsRead = true;
  // The answer is in megabytes: 8 becomes 8 << 20 = 8388608 bytes. The DMA buffer's size is
  // converted the same way, but the push buffer's is used as it comes.
  m->texMemBytes = word_answer(h, IOCTL_KORA_TEX_MEM, 0) << 20;
  // The system DMA buffer is allocated only when no texture memory is reported; otherwise its
  // pointer and size stay zero.
  if (m->texMemBytes == 0) {
    m->dmaBufferSize = word_answer(h, IOCTL_KORA_DMA_BUF, 0) << 20;
    m->dmaBuffer = zeroed_buffer(&m->dmaBufferSize);
  }
  m->pushBufferSize = word_answer(h, IOCTL_KORA_DMA_PUSH, 0);
  m->pushBuffer = zeroed_buffer(&m->pushBufferSize);
  m->ddIf09 = word_answer(h, IOCTL_KORA_IF09, 1);
}

// Builds a PDEV in zero-filled memory, fills it from the module state and then sets up mode and
// palette. Any failure returns null with the PDEV freed, while module state already obtained is
// kept for the next attempt.
extern "C" DHPDEV APIENTRY DrvEnablePDEV(DEVMODEW *pdm, LPWSTR, ULONG, HSURF *, ULONG cjCaps, ULONG *pdevcaps,
                                         ULONG cjDevInfo, DEVINFO *pdi, HDEV hdev, LPWSTR, HANDLE hDriver) {
  (void)hdev;
  if (cjCaps < sizeof(GDIINFO) || cjDevInfo < sizeof(DEVINFO) || !pdm || !pdevcaps || !pdi) {
    return nullptr;
  }
  DisplayPdev *pdev = (DisplayPdev *)EngAllocMem(FL_ZERO_MEMORY, sizeof(DisplayPdev), DISPLAY_POOL_TAG);
  if (!pdev) {
    return nullptr;
  }
  pdev->hDriver = hDriver;
  if (g_display.engineVersion >= DISPLAY_ENGINE_VERSION_NT4) {
    DisplayIoctl(hDriver, IOCTL_KORA_SET_FLAG, nullptr, 0, nullptr, 0, nullptr);
  }
  // InitTimingLibrary returns 0 on success. While the image stays null, each new PDEV tries again,
  // and a failure does not stop the enable.
  if (!g_display.timing.image && InitTimingLibrary(hDriver, &g_display.timing, nullptr) == 0) {
    uint32_t reserved[2] = {0, 0x10000};
    CallTimingLibrary(&g_display.timing, 3, 0, reserved);
  }
  read_memory_facts(hDriver);
  pdev->texWindow[2] = g_display.texMemBytes;
  pdev->dmaBuffer = g_display.dmaBuffer;
  pdev->dmaBufferSize = g_display.dmaBufferSize;
  pdev->pushBuffer = g_display.pushBuffer;
  pdev->pushBufferSize = g_display.pushBufferSize;
  pdev->ddIf09 = g_display.ddIf09;
  if (!g_display.link) {
    g_display.link = RmRelayOpenClient(hDriver);
    if (!g_display.link) {
      // No palette exists yet, so freeing the memory is enough here.
      EngFreeMem(pdev);
      return nullptr;
    }
  }
  if (!InitModeInfo(pdev, (GDIINFO *)pdevcaps, pdi, pdm) || !CreatePdevPalette(pdev, pdi)) {
    // Also reached when InitModeInfo failed before a palette was made, so DeletePdevPalette has to
    // accept a zero-filled PDEV.
    DrvDisablePDEV((DHPDEV)pdev);
    return nullptr;
  }
  return (DHPDEV)pdev;
}

extern "C" VOID APIENTRY DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) { ((DisplayPdev *)dhpdev)->hdev = hdev; }

// The DMA and push buffers are left alone, because g_display owns them and other PDEVs may still
// use them.
extern "C" VOID APIENTRY DrvDisablePDEV(DHPDEV dhpdev) {
  DisplayPdev *pdev = (DisplayPdev *)dhpdev;
  DeletePdevPalette(pdev);
  EngFreeMem(pdev);
}

// Carries the client windows over a mode change. The lock handles are copied, not taken again, so
// both PDEVs hold the same ones until the old one is freed. The records are stamped last because
// StampWindowRecords sees only the new PDEV and needs the copied pages and count.
extern "C" BOOL APIENTRY DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew) {
  DisplayPdev *old = (DisplayPdev *)dhpdevOld, *pdev = (DisplayPdev *)dhpdevNew;
  pdev->resetCount = old->resetCount + 1;
  pdev->modeCounter = old->modeCounter;
  pdev->windowPageCount = old->windowPageCount;
  memcpy(pdev->windowPages, old->windowPages, sizeof(pdev->windowPages));
  memcpy(pdev->windowLockHandles, old->windowLockHandles, sizeof(pdev->windowLockHandles));
  StampWindowRecords(pdev);
  return TRUE;
}
