// A test-side writer of the display driver's command FIFO, through the same register accessors a
// driver uses, and the two object graphs it builds after a mode set, written out as data. The
// resource manager's part (DMA contexts) goes straight to the simulator here.
#pragma once

#include <string.h>
#include <sys/mman.h>

#include <initializer_list>

#include "kvx/engine.h"
#include "nt/ntddk.h"
#include "../nt/low_memory.h"

// Writes a display object graph into the chip's command FIFO and creates the DMA contexts it
// names. WriteGraphB and WriteGraphC take the mode's format words from FormatsOf, create contexts
// by direct calls, and send the objects through a FifoWriter as binds, creates and method writes.
// The writer keeps a cached count of free FIFO bytes, which Wait refreshes and each write lowers.
// A false return can come midway and leaves the contexts and objects made so far in place.
class FifoWriter {
public:
  FifoWriter() {
    // Eight subchannel windows of 0x2000 bytes, matching the address arithmetic in Put; a
    // subchannel above 7 would fall outside the mapping.
    fifo_ = (volatile BYTE *)KvxMapPhysical(KvxCurrentConfig()->registerBase + KVX_REG_FIFO, 8 * 0x2000);
  }
  // Reads the free count until it covers the run, as the driver's waits do.
  void Wait(ULONG bytes) {
    // The register is read only while the cached count is too small. A run larger than the FIFO
    // ever reports free would loop here without end.
    while (free_ < bytes) {
      free_ = READ_REGISTER_USHORT((PUSHORT)(fifo_ + 0x10));
    }
  }
  void Bind(ULONG subchannel, ULONG handle) { Put(subchannel, 0, handle); }
  void Method(ULONG subchannel, ULONG method, ULONG value) { Put(subchannel, method, value); }
  // Binds the class object in subchannel 1 and creates each handle (waiting for the run first).
  void Create(ULONG objectClass, std::initializer_list<ULONG> handles, ULONG subchannel = 1) {
    Wait(4 + 4 * (ULONG)handles.size());
    Bind(subchannel, objectClass);
    for (ULONG handle : handles) {
      Method(subchannel, 0x300, handle);
    }
  }
  void Destroy(ULONG objectClass, ULONG handle, ULONG subchannel = 1) {
    Wait(8);
    Bind(subchannel, objectClass);
    Method(subchannel, 0x304, handle);
  }
  // Binds an object and writes (method, value) pairs, waiting for the whole run first.
  void Set(ULONG subchannel, ULONG handle, std::initializer_list<std::pair<ULONG, ULONG>> methods) {
    // A pair counts as 8 bytes here while Put takes 4 off for it, so a Set leaves at least 4 bytes
    // per pair for a later write that does not wait.
    Wait(4 + 8 * (ULONG)methods.size());
    Bind(subchannel, handle);
    for (const auto &m : methods) {
      Method(subchannel, m.first, m.second);
    }
  }
  void Reset() { free_ = 0; }

private:
  void Put(ULONG subchannel, ULONG method, ULONG value) {
    WRITE_REGISTER_ULONG((PULONG)(fifo_ + subchannel * 0x2000 + method), value);
    // The count is unsigned: without the floor at 0, a write that was not waited for would wrap it
    // to a huge value, and later Waits would pass without reading the register.
    free_ = free_ >= 4 ? free_ - 4 : 0;
  }
  volatile BYTE *fifo_;
  ULONG free_ = 0;
};

// Where the graph's DMA contexts point: the frame buffer and a driver-side block below 4 GB.
struct GraphMemory {
  BYTE *frameBuffer;
  ULONG regionSize;
  BYTE *block;          // notifiers at 0x000 (idle), 0x010 (flip), 0x020 (overlay), 0x030 (staging),
                        // 0x040 (palette); palette buffer at 0x400; DMA buffer at 0x1000
  ULONG dmaBufferSize;  // 0: no DMA buffer
  BYTE *staging;        // null: the 32 KB staging allocation failed
};

// Byte offsets into the block. Notifiers sit 16 bytes apart, matching their context limit of 15;
// the palette buffer takes 0x400 to 0x7FF, and a block of kBlockBytes leaves 0x2000 bytes from
// kDmaBuffer on.
enum { kIdleNotifier = 0x0, kFlipNotifier = 0x10, kOverlayNotifier = 0x20, kStagingNotifier = 0x30,
       kPaletteNotifier = 0x40, kPaletteBuffer = 0x400, kDmaBuffer = 0x1000, kBlockBytes = 0x3000 };

struct GraphMode {
  ULONG bitsPerPixel, width, height, pitch;
};

// Format words for one colour depth. Graph B uses colour and rectangle, graph C index and image;
// surface and the two pattern words serve both.
struct GraphFormats {
  ULONG surface, colour, rectangle, index, image, pattern0, pattern1;
};

// For a depth other than 8, 16 or 32 the result is false and f stays unset, so callers must stop
// there.
inline bool FormatsOf(ULONG bpp, GraphFormats *f) {
  switch (bpp) {
    case 8: *f = {0x1010000, 0x110000, 0x10000, 1, 1, 0xFF00, 0xFFFF}; return true;
    case 16: *f = {0x1000000, 0x100000, 0x0, 2, 3, 0x8000, 0xFFFF}; return true;
    case 32: *f = {0x1, 0x100001, 0x1, 3, 5, 0xFF000000, 0xFFFFFFFF}; return true;
    default: return false;
  }
}

// The limit is the offset of the last byte, not a length: a 16-byte notifier passes 15.
inline bool Context(ULONG handle, ULONG cls, const void *base, ULONG limit) {
  return KvxCreateContext(handle, cls, (ULONG_PTR)base, limit);
}

inline bool DmaBufferContexts(const GraphMemory &m) {
  BYTE *dma = m.block + kDmaBuffer;
  // The buffer's first 16 bytes are kept for a notifier, so 0x1020 starts after them: with 0x2000
  // bytes its limit is 0x2000 - 17 = 0x1FEF. The size must exceed 16, or the unsigned subtraction
  // wraps.
  if (!Context(0x1020, 3, dma + 16, m.dmaBufferSize - 17) || !Context(0x1019, 2, m.frameBuffer, m.regionSize - 1)) {
    return false;
  }
  // Cleared before 0x1021 is created over them, so that old bytes are not taken for a
  // notification.
  dma[14] = dma[15] = 0;
  return Context(0x1021, 3, dma, 15);
}

// With a DMA buffer: its contexts and the memory-to-memory object that uses them.
inline bool DmaBufferObjects(FifoWriter &w, const GraphMemory &m) {
  // The contexts come first because the object's methods name all three of them.
  if (!DmaBufferContexts(m)) {
    return false;
  }
  w.Create(0x39, {0x3400000A});
  w.Set(1, 0x3400000A, {{0x100, 0x1021}, {0x300, 0x1019}, {0x304, 0x1020}, {0x308, 0x1021}});
  return true;
}

// Joins objects through shared handles: one object names a handle at method 0x200, and the next
// names the same handle at another method. An unsupported depth returns before anything is
// written.
inline bool WriteGraphB(FifoWriter &w, const GraphMode &mode, const GraphMemory &m) {
  GraphFormats f;
  if (!FormatsOf(mode.bitsPerPixel, &f)) {
    return false;
  }
  BYTE *b = m.block;
  w.Reset();
  w.Create(0x0D, {0xA00F3});
  w.Create(0x0A, {0xB00E2, 0x80023FC1});
  if (!Context(0x1022, 61, m.frameBuffer, m.regionSize - 1) || !Context(0x1025, 3, b + kIdleNotifier, 15)) {
    return false;
  }
  w.Create(0x13, {0xA0010, 0xA0011, 0xA0012, 0xA0013, 0xA0014, 0xA0015, 0xA0016});
  w.Create(0x10, {0xA0020, 0xA0021, 0xA0022, 0xA0023, 0xA0024, 0xA0025, 0xA0026});
  w.Create(0x15, {0xA0030, 0xA0031, 0xA0032, 0xA0033, 0xA0034, 0xA0035, 0xA0036});
  w.Create(0x41, {0x80023FB0});
  w.Create(0x3E, {0xA00F2, 0xA00F4});
  w.Create(0x3F, {0xA00F1, 0x80023F90});
  w.Create(0x0B, {0xA00F0});
  w.Create(0x0E, {0xB0000, 0xB0001, 0xB0008, 0xB0003, 0xB0005, 0xB0006, 0xB0007});
  // Three groups of seven handles, starting at 0xB0010, 0xB0020 and 0xB0030, one group for each
  // stage of the chains set up below.
  for (ULONG group = 0xB0010; group <= 0xB0030; group += 0x10) {
    w.Create(0x0E, {group, group + 1, group + 2, group + 3, group + 4, group + 5, group + 6});
  }
  w.Create(0x0E, {0xB00E0, 0xB00E3, 0x80021511, 0x80021401, 0x80021601, 0x80021501});
  for (ULONG h = 0x80021521; h <= 0x800215B1; h += 0x10) {
    w.Create(0x0E, {h});
  }
  w.Create(0x38, {0x800215A0, 0x800215B0});
  w.Create(0x0A, {0xB00E1, 0x80023FB1, 0x80023F91, 0x80023FA1});
  w.Create(0x33, {0xB0004});
  w.Create(0x40, {0x80023FA0});
  static const ULONG kSources[7] = {0xB0000, 0xB0001, 0xB0008, 0xB0003, 0x80021511, 0x80021401, 0x80021601};
  // Row k chains up to three objects. For k = 0, 0xA0010 gets 0xB0000 and names 0xB0010, 0xA0020
  // leads from there to 0xB0020, and 0xA0030 from there to 0xB0030. Row 6 stops after its first
  // object; its 0xB0016 goes straight to method 0x24C below.
  for (ULONG k = 0; k < 7; k++) {
    w.Set(1, 0xA0010 + k, {{0x208, 0xB00E0}, {0x20C, kSources[k]}, {0x210, 0xB0005}, {0x204, 0xB0004}, {0x200, 0xB0010 + k}});
    if (k < 6) {
      w.Set(1, 0xA0020 + k, {{0x204, 0xB0010 + k}, {0x208, 0xB0006}, {0x200, 0xB0020 + k}});
      w.Set(1, 0xA0030 + k, {{0x204, 0xB0007}, {0x208, 0xB0020 + k}, {0x200, 0xB0030 + k}});
    }
  }
  // Covers the run up to the write of 0x1022: one bind, 7 + 10 writes in the loops and 7 single
  // ones make 25 writes, or 100 bytes. A method added to the run needs a larger wait.
  w.Wait(100);
  w.Bind(1, 0xA00F2);
  for (ULONG i = 0; i < 7; i++) {
    w.Method(1, 0x204 + 4 * i, 0xB0030 + i);
  }
  for (ULONG i = 0; i < 10; i++) {
    w.Method(1, 0x220 + 4 * i, 0x80021521 + 0x10 * i);
  }
  w.Method(1, 0x248, 0x80021501);
  w.Method(1, 0x24C, 0xB0016);
  w.Method(1, 0x200, 0xB00E0);
  w.Method(1, 0x300, f.surface);
  w.Method(1, 0x308, mode.pitch);
  w.Method(1, 0x30C, 0);
  w.Method(1, 0x304, 0x1022);
  w.Set(1, 0xA00F4, {{0x200, 0xB00E3}, {0x300, f.surface}, {0x308, mode.pitch}, {0x30C, 0}, {0x304, 0x1022}});
  if (!Context(0x80021016, 3, b + kFlipNotifier, 15) || !Context(0x80021017, 3, b + kOverlayNotifier, 15)) {
    return false;
  }
  // Height in the upper half, width in the lower: 1024 by 768 gives 0x03000400.
  ULONG size = mode.height << 16 | (mode.width & 0xFFFF);
  w.Set(1, 0xA00F1, {{0x200, 0xB00E1}, {0x310, 0}, {0x314, mode.pitch}, {0x318, size}, {0x31C, f.surface}, {0x324, 0},
                     {0x328, mode.pitch}, {0x32C, size}, {0x330, f.surface}, {0x308, 0x80021016}, {0x30C, 0x80021016}});
  // Each list refers to a backing array that lives as long as the local table, so a Bound copied
  // out of the function would be left with dangling methods.
  struct Bound {
    ULONG cls, handle;
    std::initializer_list<std::pair<ULONG, ULONG>> methods;
  };
  // A row's position is its subchannel, so reordering rows moves objects to other subchannels.
  const Bound bound[8] = {
      {0x21, 0xA0000, {{0x200, 0xB0000}, {0x300, f.surface}}},
      {0x1F, 0xA0001, {{0x200, 0xB0001}, {0x204, 0xB00E3}}},
      {0x4B, 0xA0008, {{0x200, 0xB0008}, {0x300, f.colour}, {0x304, 1}, {0x100, 0x1025}}},
      {0x1E, 0xA0003, {{0x200, 0xB0003}, {0x300, f.rectangle}}},
      {0x43, 0xA0004, {{0x200, 0xB0004}, {0x300, 0xCC}}},
      {0x18, 0xA0005, {{0x200, 0xB0005}, {0x300, f.colour}, {0x304, 1}, {0x308, 1}, {0x310, f.pattern0},
                       {0x314, f.pattern1}, {0x318, 0xFFFFFFFF}, {0x31C, 0x50505050}}},
      {0x19, 0xA0006, {{0x200, 0xB0006}, {0x300, 0}, {0x304, 0x7FFF7FFF}}},
      {0x17, 0xA0007, {{0x300, f.colour}, {0x200, 0xB0007}, {0x304, 0}}},
  };
  for (ULONG s = 0; s < 8; s++) {
    w.Create(bound[s].cls, {bound[s].handle}, s);
    w.Set(s, bound[s].handle, bound[s].methods);
  }
  b[kPaletteNotifier + 14] = b[kPaletteNotifier + 15] = 0;
  if (!Context(0x1016, 2, b + kPaletteBuffer, 1023) || !Context(0x80021019, 3, b + kPaletteNotifier, 15)) {
    return false;
  }
  // Marked before the methods that name context 0x80021019 are sent; marking it afterwards could
  // overwrite what a notification had stored.
  b[kPaletteNotifier + 14] = 0xFF;
  w.Set(1, 0xA00F3, {{0x204, 0xB00E1}, {0x200, 0xB00E2}, {0x100, 0x80021019}, {0x300, 0x1016}, {0x304, 0}, {0x308, 0},
                     {0x104, 0}});
  // Needs no Wait of its own: the Set above waited for 4 + 8 * 7 = 60 bytes and used 32, so at
  // least 28 remain.
  w.Method(1, 0x30C, 0x400);
  w.Set(1, 0xA00F0, {{0x200, 0x80023FB1}});
  if (m.dmaBufferSize && !DmaBufferObjects(w, m)) {
    return false;
  }
  if (m.staging && !Context(0x80021000, 61, m.staging, 0x7FFF)) {
    return false;
  }
  if (!Context(0x80021015, 3, b + kStagingNotifier, 15)) {
    return false;
  }
  w.Create(0x39, {0x80021020});
  w.Set(1, 0x80021020, {{0x100, 0x80021015}, {0x300, 0x1022}, {0x304, 0x80021000}, {0x308, 0x80021015}});
  w.Create(0x39, {0x80023FE0});
  w.Set(1, 0x80023FE0, {{0x100, 0x80021015}, {0x300, 0x1022}, {0x304, 0x1022}, {0x308, 0x80021015}});
  bool eight = mode.bitsPerPixel == 8;
  w.Set(1, 0x80023FB0, {{0x200, 0x80023FB1}, {0x204, 0xB00E1}, {0x208, eight ? 0x80023FC1 : 0xB00E1}, {0x20C, 0x80023FA1},
                        {0x300, f.colour}, {0x304, 0}, {0x308, 0}, {0x30C, 0}});
  w.Set(1, 0x80023FA0, {{0x200, 0x80023FA1}, {0x204, 0x80023F91}, {0x300, 0x100000}, {0x304, 0x100000}, {0x308, 0}});
  w.Set(1, 0x80023F90, {{0x200, 0x80023F91}, {0x300, 0x1022}, {0x304, 0x1022}, {0x308, 0x80021017}, {0x30C, 0x80021017},
                        {0x310, 0}, {0x314, 0}, {0x318, 0}, {0x31C, 0x20001}, {0x320, 0}, {0x324, 0}, {0x328, 0},
                        {0x32C, 0}, {0x330, 0x20001}, {0x334, 0}});
  w.Create(0x36, {0x80021600, 0x80021400});
  if (!eight) {
    w.Create(0x37, {0x80021500, 0x80021510, 0x80021520, 0x80021530, 0x80021540, 0x80021550, 0x80021560, 0x80021570,
                    0x80021580, 0x80021590});
    ULONG first = mode.bitsPerPixel == 16 ? 0x1000000 : 1;
    // The format and dma tables follow this order, not handle order: entry 0 belongs to
    // 0x80021510, entry 1 to 0x80021500. The last two handles were created as class 0x38 above and
    // get no 0x300 write, hence only ten formats.
    static const ULONG kOrder[12] = {0x80021510, 0x80021500, 0x80021520, 0x80021530, 0x80021540, 0x80021550,
                                     0x80021560, 0x80021570, 0x80021580, 0x80021590, 0x800215A0, 0x800215B0};
    const ULONG format[10] = {first, first, 0x20001, 0x20001, 0x20000, 0x20000, 0x20001, 0x20001, 0x20000, 0x20000};
    const ULONG dma[12] = {0x1022, 0x80021000, 0x80021000, 0x1022, 0x80021000, 0x1022,
                           0x80021000, 0x80021000, 0x80021000, 0x80021000, 0x80021000, 0x80021000};
    for (ULONG i = 0; i < 12; i++) {
      if (i < 10) {
        w.Set(1, kOrder[i], {{0x100, 0x80021019}, {0x200, kOrder[i] + 1}, {0x300, format[i]}, {0x304, dma[i]}});
      } else {
        w.Set(1, kOrder[i], {{0x100, 0x80021019}, {0x200, kOrder[i] + 1}, {0x304, dma[i]}});
      }
    }
  }
  // These two objects name 0x80021401 and 0x80021601, the handles already given as sources to rows
  // 5 and 6 of the chains. The first stays bound in subchannel 7 in place of 0xA0007.
  w.Set(7, 0x80021400, {{0x200, 0x80021401}, {0x300, f.surface}});
  w.Set(1, 0x80021600, {{0x200, 0x80021601}, {0x300, 0x1010000}});
  // An empty list writes the bind alone, which puts 0xA0001 back in subchannel 1 after the setup
  // above used it for other objects.
  w.Set(1, 0xA0001, {});
  return true;
}

// Here objects name each other's handles directly, with no link handles between them. The first
// three contexts are created before any FIFO write, so a failure there leaves the FIFO untouched.
inline bool WriteGraphC(FifoWriter &w, const GraphMode &mode, const GraphMemory &m) {
  GraphFormats f;
  if (!FormatsOf(mode.bitsPerPixel, &f)) {
    return false;
  }
  BYTE *b = m.block;
  w.Reset();
  // 0x80021019 covers the staging notifier here, while graph B gives the same handle to the
  // palette notifier.
  if (!Context(0x1022, 61, m.frameBuffer, m.regionSize - 1) || !Context(0x80021019, 3, b + kStagingNotifier, 15) ||
      !Context(0x1016, 2, b + kPaletteBuffer, 1023)) {
    return false;
  }
  for (const auto &surface : {std::pair<ULONG, ULONG>{0x58, 0xA00F2}, {0x59, 0xA00F4}}) {
    w.Create(surface.first, {surface.second});
    w.Set(1, surface.second, {{0x180, 0x80021019}, {0x184, 0x1022}, {0x300, f.surface}, {0x308, mode.pitch}, {0x30C, 0}});
  }
  struct Bound {
    ULONG subchannel, cls, handle;
    std::initializer_list<std::pair<ULONG, ULONG>> methods;
  };
  // Subchannels 4 to 7 come first because the objects on 0 to 3 name handles among 0xA0004,
  // 0xA0005 and 0xA0006, which are then already created.
  const Bound bound[8] = {
      {4, 0x43, 0xA0004, {{0x180, 0x80021019}, {0x300, 0xCCCC}}},
      {5, 0x18, 0xA0005, {{0x180, 0x80021019}, {0x300, f.index}, {0x304, 1}, {0x308, 1}, {0x310, f.pattern0},
                          {0x314, f.pattern1}, {0x318, 0xFFFFFFFF}, {0x31C, 0x50505050}}},
      {6, 0x19, 0xA0006, {{0x180, 0x80021019}, {0x300, 0}, {0x304, 0x7FFF7FFF}}},
      {7, 0x17, 0xA0007, {{0x180, 0x80021019}, {0x300, f.index}, {0x304, 0}}},
      {0, 0x21, 0xA0000, {{0x180, 0x80021019}, {0x188, 0xA0006}, {0x18C, 0xA0005}, {0x190, 0xA0004}, {0x198, 0xA00F2},
                          {0x2FC, 1}, {0x300, f.image}}},
      {1, 0x1F, 0xA0001, {{0x180, 0x80021019}, {0x188, 0xA0006}, {0x18C, 0xA0005}, {0x190, 0xA0004}, {0x198, 0xA00F4},
                          {0x19C, 0xA00F2}, {0x2FC, 1}}},
      {2, 0x4B, 0xA0008, {{0x180, 0x80021019}, {0x184, 0xA0005}, {0x188, 0xA0004}, {0x190, 0xA00F2}, {0x2FC, 1},
                          {0x300, f.index}, {0x304, 1}}},
      {3, 0x1E, 0xA0003, {{0x180, 0x80021019}, {0x184, 0xA0006}, {0x188, 0xA0005}, {0x18C, 0xA0004}, {0x194, 0xA00F2},
                          {0x2FC, 1}, {0x300, f.index}}},
  };
  for (const Bound &o : bound) {
    w.Create(o.cls, {o.handle}, o.subchannel);
    w.Set(o.subchannel, o.handle, o.methods);
  }
  if (m.dmaBufferSize && !DmaBufferObjects(w, m)) {
    return false;
  }
  w.Set(1, 0xA0001, {});
  return true;
}
