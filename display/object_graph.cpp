// The chip objects the drawing code finds after a mode set, built on the display driver's
// channel, and taken down again before the channel closes. Variant B links its objects through
// connection objects into three-stage chains; variant C names its stages with context methods.
#include "fifo.h"

// Turns the current mode's depth, pitch and size into objects and memory contexts on the channel,
// and takes them down again. A build picks its formats, opens with GraphBegin, makes contexts and
// objects, links them by handle and ends in GraphEnd, or in GraphFail when a context or a wait
// fails. The free functions act only while pdev->graph.built is set and the channel is open, so
// they have to run before the channel is closed. Handles are fixed numbers, and one used in a
// method here has to match the create call, the free function and the drawing code that names it.
#define STAGING_BUFFER_BYTES 0x8000

// The values that depend on depth. Both variants use surface and the two pattern words, but
// variant B gives colour to objects 0xA0005, 0xA0007 and 0xA0008 where variant C gives index. Only
// variant B reads rectangle, and only variant C reads image.
typedef struct GraphFormats {
  uint32_t surface, colour, rectangle, index, image, pattern0, pattern1;
} GraphFormats;

// Both builds call this before GraphBegin, so a depth without a row here fails while there is
// still nothing to take back.
static bool formats_of(uint32_t bitsPerPixel, GraphFormats *f) {
  switch (bitsPerPixel) {
    case 8: *f = {0x1010000, 0x110000, 0x10000, 1, 1, 0xFF00, 0xFFFF}; return true;
    case 16: *f = {0x1000000, 0x100000, 0x0, 2, 3, 0x8000, 0xFFFF}; return true;
    case 32: *f = {0x1, 0x100001, 0x1, 3, 5, 0xFF000000, 0xFFFFFFFF}; return true;
    default: return false;
  }
}

// Run before a context is laid over the notifier, so that a status left from an earlier graph is
// not read as an answer from the new one.
static void clear_status(DisplayNotifier *n) { *NotifierStatus(n) = 0; }

// A context over the frame buffer as this driver sees it: from its view, as far as the view goes
// (the region the core grants may be longer than the memory the miniport maps), never past it, so
// that a view near the top of the address space still ends below 4 GB.
static bool frame_buffer_context(DisplayPdev *pdev, uint32_t handle, uint32_t contextClass) {
  // The last argument of GraphContext is the offset of the last byte, not a length: a
  // 0x7F0000-byte view in a 0x800000-byte region gives 0x7EFFFF. Zero bytes must fail here, since
  // bytes - 1 would wrap to 0xFFFFFFFF.
  uint32_t bytes = pdev->frameBufferLength < pdev->regionSize ? pdev->frameBufferLength : pdev->regionSize;
  return bytes != 0 && GraphContext(pdev, handle, contextClass, pdev->frameBuffer, bytes - 1);
}

// The DMA buffer's contexts (its first 16 bytes are a notifier) and the memory-to-memory object
// that copies through them.
static bool dma_buffer_objects(DisplayPdev *pdev) {
  // The data context starts behind the notifier, hence 16 added to the address and 17 taken from
  // the size: for a 0x10000-byte buffer the limit is 0xFFEF, which ends on the buffer's last byte.
  uint8_t *dma = pdev->dmaBuffer;
  if (!GraphContext(pdev, 0x1020, 3, dma + 16, pdev->dmaBufferSize - 17) ||
      !frame_buffer_context(pdev, 0x1019, 2)) {
    return false;
  }
  // These are the last two of the notifier's 16 bytes, cleared before context 0x1021 is made over
  // them.
  dma[14] = dma[15] = 0;
  if (!GraphContext(pdev, 0x1021, 3, dma, 15)) {
    return false;
  }
  FifoCreate(pdev, 0x39, 0x3400000A);
  // The frame buffer goes to method 0x300 and the buffer's data part to 0x304, while the
  // notifier's context serves both 0x100 and 0x308. The three contexts must exist by now, as the
  // object knows them by handle alone.
  FifoSet(pdev, 1, 0x3400000A, {{0x100, 0x1021}, {0x300, 0x1019}, {0x304, 0x1020}, {0x308, 0x1021}});
  return true;
}

// A refused free is kept for the next build; the others still go.
static void dma_buffer_free(DisplayPdev *pdev) {
  // The copy object goes before the contexts it names. Callers test dmaBuffer and dmaBufferSize
  // just as the builds do, so this runs only for a graph that asked for these objects.
  FifoDestroy(pdev, 0x39, 0x3400000A);
  GraphFree(pdev, 0x1019);
  GraphFree(pdev, 0x1020);
  GraphFree(pdev, 0x1021);
}

// One object with the subchannel it is created or destroyed on. Variant B walks its table forwards
// to create and backwards to destroy; variant C has a table for destroying only.
typedef struct BoundObject {
  uint32_t subchannel, objectClass, handle;
} BoundObject;

// The objects bound in subchannels 0 to 7 after a build, in the order variant B makes them.
static const BoundObject kBoundB[8] = {
    {0, 0x21, 0xA0000}, {1, 0x1F, 0xA0001}, {2, 0x4B, 0xA0008}, {3, 0x1E, 0xA0003},
    {4, 0x43, 0xA0004}, {5, 0x18, 0xA0005}, {6, 0x19, 0xA0006}, {7, 0x17, 0xA0007},
};

// Connections 0xB00k0..6 of one stage group, created as one run.
static void create_connection_group(DisplayPdev *pdev, uint32_t g) {
  FifoCreate(pdev, 0x0E, {g, g + 1, g + 2, g + 3, g + 4, g + 5, g + 6});
}

// Method 0x200 names an object's output connection and the others its inputs. For k = 2, output
// 0xB0008 of object 0xA0008 enters 0xA0012, leaves as 0xB0012 into 0xA0022, then as 0xB0022 into
// 0xA0032, and ends as 0xB0032, which the surface 0xA00F2 takes at method 0x20C. The first stages
// share the outputs of 0xA0004 and 0xA0005, the second that of 0xA0006, the third that of 0xA0007.
static void connect_chains(DisplayPdev *pdev) {
  static const uint32_t kSources[7] = {0xB0000, 0xB0001, 0xB0008, 0xB0003, 0x80021511, 0x80021401, 0x80021601};
  for (uint32_t k = 0; k < 7; k++) {
    FifoSet(pdev, 1, 0xA0010 + k,
            {{0x208, 0xB00E0}, {0x20C, kSources[k]}, {0x210, 0xB0005}, {0x204, 0xB0004}, {0x200, 0xB0010 + k}});
    // The seventh source, 0x80021601, passes through the first stage only: its output 0xB0016 goes
    // straight to the surface at method 0x24C.
    if (k < 6) {
      FifoSet(pdev, 1, 0xA0020 + k, {{0x204, 0xB0010 + k}, {0x208, 0xB0006}, {0x200, 0xB0020 + k}});
      FifoSet(pdev, 1, 0xA0030 + k, {{0x204, 0xB0007}, {0x208, 0xB0020 + k}, {0x200, 0xB0030 + k}});
    }
  }
}

static void set_destination_surface_b(DisplayPdev *pdev, const GraphFormats &f) {
  // One wait covers the bind and the 24 single methods after it, so a method added here has to fit
  // in the same amount.
  FifoWait(pdev, 100);
  FifoBind(pdev, 1, 0xA00F2);
  for (uint32_t i = 0; i < 7; i++) {
    FifoMethod1(pdev, 1, 0x204 + 4 * i, 0xB0030 + i);
  }
  // Continues where the seven chain ends stop at 0x21C: i = 0 puts 0x80021521 at 0x220 and i = 9
  // puts 0x800215B1 at 0x244. With the two methods that follow, the input slots run without a gap
  // from 0x204 to 0x24C.
  for (uint32_t i = 0; i < 10; i++) {
    FifoMethod1(pdev, 1, 0x220 + 4 * i, 0x80021521 + 0x10 * i);
  }
  FifoMethod1(pdev, 1, 0x248, 0x80021501);
  FifoMethod1(pdev, 1, 0x24C, 0xB0016);
  FifoMethod1(pdev, 1, 0x200, 0xB00E0);
  FifoMethod1(pdev, 1, 0x300, f.surface);
  FifoMethod1(pdev, 1, 0x308, pdev->screenPitch);
  FifoMethod1(pdev, 1, 0x30C, 0);
  FifoMethod1(pdev, 1, 0x304, 0x1022);
}

// The outputs named at 0x200 are the connections connect_chains has already used as inputs, so
// changing a handle here cuts a chain. Object 0xA0008 also needs context 0x1025, which the build
// makes earlier.
static void set_bound_objects_b(DisplayPdev *pdev, const GraphFormats &f) {
  for (const BoundObject &o : kBoundB) {
    FifoCreate(pdev, o.objectClass, o.handle, o.subchannel);
  }
  FifoSet(pdev, 0, 0xA0000, {{0x200, 0xB0000}, {0x300, f.surface}});
  FifoSet(pdev, 1, 0xA0001, {{0x200, 0xB0001}, {0x204, 0xB00E3}});
  FifoSet(pdev, 2, 0xA0008, {{0x200, 0xB0008}, {0x300, f.colour}, {0x304, 1}, {0x100, 0x1025}});
  FifoSet(pdev, 3, 0xA0003, {{0x200, 0xB0003}, {0x300, f.rectangle}});
  FifoSet(pdev, 4, 0xA0004, {{0x200, 0xB0004}, {0x300, 0xCC}});
  FifoSet(pdev, 5, 0xA0005, {{0x200, 0xB0005}, {0x300, f.colour}, {0x304, 1}, {0x308, 1}, {0x310, f.pattern0},
                             {0x314, f.pattern1}, {0x318, 0xFFFFFFFF}, {0x31C, 0x50505050}});
  FifoSet(pdev, 6, 0xA0006, {{0x200, 0xB0006}, {0x300, 0}, {0x304, 0x7FFF7FFF}});
  FifoSet(pdev, 7, 0xA0007, {{0x300, f.colour}, {0x200, 0xB0007}, {0x304, 0}});
  // Kept in step with whatever object subchannel 7 holds; BuildObjectGraphB puts another object
  // there near its end and records that one instead.
  pdev->subch7Object = 0xA0007;
}

// The ten stretch objects above 8 bpp and the two scalers: notifier, output connection, format
// and the context their source is read through.
static void set_stretch_objects(DisplayPdev *pdev) {
  // Only the ten stretch objects are created here. The two scalers already exist, because
  // BuildObjectGraphB makes them at every depth, but they get their methods only here.
  FifoCreate(pdev, 0x37, {0x80021500, 0x80021510, 0x80021520, 0x80021530, 0x80021540, 0x80021550, 0x80021560,
                          0x80021570, 0x80021580, 0x80021590});
  // The same values formats_of gives as surface for 16 and 32 bpp; this function is not called at
  // 8 bpp.
  uint32_t first = pdev->bitsPerPixel == 16 ? 0x1000000 : 1;
  static const struct {
    // Context 0x1022 reads from the frame buffer and 0x80021000 from the staging buffer, so both
    // must be made before this table is used.
    uint32_t handle, format, context;   // format 0: the native format of the mode
  } kStretch[12] = {
      {0x80021510, 0, 0x1022},       {0x80021500, 0, 0x80021000},       {0x80021520, 0x20001, 0x80021000},
      {0x80021530, 0x20001, 0x1022}, {0x80021540, 0x20000, 0x80021000}, {0x80021550, 0x20000, 0x1022},
      {0x80021560, 0x20001, 0x80021000}, {0x80021570, 0x20001, 0x80021000}, {0x80021580, 0x20000, 0x80021000},
      {0x80021590, 0x20000, 0x80021000}, {0x800215A0, 0, 0x80021000},   {0x800215B0, 0, 0x80021000},
  };
  for (uint32_t i = 0; i < 12; i++) {
    uint32_t h = kStretch[i].handle;
    // An object's output is its handle plus one, as 0x80021520 writes to 0x80021521. The last two
    // rows are the scalers, which get no format method, so the 0 in their format column is never
    // used.
    if (i < 10) {
      FifoSet(pdev, 1, h, {{0x100, 0x80021019}, {0x200, h + 1}, {0x300, kStretch[i].format ? kStretch[i].format : first},
                           {0x304, kStretch[i].context}});
    } else {
      FifoSet(pdev, 1, h, {{0x100, 0x80021019}, {0x200, h + 1}, {0x304, kStretch[i].context}});
    }
  }
}

// Connections are created before the methods that name them, and each context before the objects
// that read through it; moving a block up can make a method name a handle that does not exist yet.
// Returns what GraphEnd reports.
BOOL BuildObjectGraphB(DisplayPdev *pdev) {
  GraphFormats f;
  if (!formats_of(pdev->bitsPerPixel, &f)) {
    return FALSE;
  }
  // From here on a failing exit has to go through GraphFail, because the mode set closes the
  // channel after a failed build and counts on the objects being taken back.
  GraphBegin(pdev);
  FifoCreate(pdev, 0x0D, 0xA00F3);
  FifoCreate(pdev, 0x0A, {0xB00E2, 0x80023FC1});
  clear_status(&pdev->ddIdleNotifier);
  if (!frame_buffer_context(pdev, 0x1022, 61) ||
      !GraphContext(pdev, 0x1025, 3, &pdev->ddIdleNotifier, 15)) {
    return GraphFail(pdev);
  }
  FifoCreate(pdev, 0x13, {0xA0010, 0xA0011, 0xA0012, 0xA0013, 0xA0014, 0xA0015, 0xA0016});
  FifoCreate(pdev, 0x10, {0xA0020, 0xA0021, 0xA0022, 0xA0023, 0xA0024, 0xA0025, 0xA0026});
  FifoCreate(pdev, 0x15, {0xA0030, 0xA0031, 0xA0032, 0xA0033, 0xA0034, 0xA0035, 0xA0036});
  FifoCreate(pdev, 0x41, 0x80023FB0);
  FifoCreate(pdev, 0x3E, {0xA00F2, 0xA00F4});
  FifoCreate(pdev, 0x3F, {0xA00F1, 0x80023F90});
  FifoCreate(pdev, 0x0B, 0xA00F0);
  FifoCreate(pdev, 0x0E, {0xB0000, 0xB0001, 0xB0008, 0xB0003, 0xB0005, 0xB0006, 0xB0007});
  // Three passes, 0xB0010, 0xB0020 and 0xB0030, make the 21 outputs of the three stages, seven for
  // each.
  for (uint32_t group = 0xB0010; group <= 0xB0030; group += 0x10) {
    create_connection_group(pdev, group);
  }
  FifoCreate(pdev, 0x0E, {0xB00E0, 0xB00E3, 0x80021511, 0x80021401, 0x80021601, 0x80021501});
  // Ten outputs, 0x80021521 to 0x800215B1 in steps of 0x10, the same ones
  // set_destination_surface_b feeds to the surface.
  for (uint32_t h = 0x80021521; h <= 0x800215B1; h += 0x10) {
    FifoCreate(pdev, 0x0E, h);
  }
  FifoCreate(pdev, 0x38, {0x800215A0, 0x800215B0});
  FifoCreate(pdev, 0x0A, {0xB00E1, 0x80023FB1, 0x80023F91, 0x80023FA1});
  FifoCreate(pdev, 0x33, 0xB0004);
  FifoCreate(pdev, 0x40, 0x80023FA0);
  connect_chains(pdev);
  set_destination_surface_b(pdev, f);
  FifoSet(pdev, 1, 0xA00F4, {{0x200, 0xB00E3}, {0x300, f.surface}, {0x308, pdev->screenPitch}, {0x30C, 0}, {0x304, 0x1022}});
  clear_status(&pdev->ddFlipNotifier);
  clear_status(&pdev->ddOverlayNotifier);
  if (!GraphContext(pdev, 0x80021016, 3, &pdev->ddFlipNotifier, 15) ||
      !GraphContext(pdev, 0x80021017, 3, &pdev->ddOverlayNotifier, 15)) {
    return GraphFail(pdev);
  }
  // Height in the upper half and width in the lower: 1024 by 768 gives 0x03000400. The mask keeps
  // a wide value from running into the height.
  uint32_t size = pdev->screenHeight << 16 | (pdev->screenWidth & 0xFFFF);
  // The methods from 0x310 to 0x31C and from 0x324 to 0x330 form two groups that start out equal,
  // with the same pitch, size and format. Both notifier methods name the flip notifier.
  FifoSet(pdev, 1, 0xA00F1, {{0x200, 0xB00E1}, {0x310, 0}, {0x314, pdev->screenPitch}, {0x318, size}, {0x31C, f.surface},
                             {0x324, 0}, {0x328, pdev->screenPitch}, {0x32C, size}, {0x330, f.surface},
                             {0x308, 0x80021016}, {0x30C, 0x80021016}});
  set_bound_objects_b(pdev, f);
  clear_status(&pdev->paletteNotifier);
  // A limit of 1023 spans the palette's 1024 bytes. Context 0x80021019 is also named later by the
  // stretch objects, so it has to be made before set_stretch_objects runs.
  if (!GraphContext(pdev, 0x1016, 2, pdev->paletteBuffer, 1023) ||
      !GraphContext(pdev, 0x80021019, 3, &pdev->paletteNotifier, 15)) {
    return GraphFail(pdev);
  }
  FifoSet(pdev, 1, 0xA00F3, {{0x204, 0xB00E1}, {0x200, 0xB00E2}, {0x100, 0x80021019}, {0x300, 0x1016}, {0x304, 0},
                             {0x308, 0}, {0x104, 0}, {0x30C, 0x400}});
  // Must stay ahead of the clear_status on this notifier further down, which would wipe out the
  // very status being waited for.
  if (!WaitNotifier(pdev, &pdev->ddStagingNotifier)) {
    return GraphFail(pdev);
  }
  FifoSet(pdev, 1, 0xA00F0, {{0x200, 0x80023FB1}});
  if (pdev->dmaBuffer && pdev->dmaBufferSize && !dma_buffer_objects(pdev)) {
    return GraphFail(pdev);
  }
  // A buffer that is still held is used again; FreeObjectGraphB is what gives it back to the pool.
  if (!pdev->ddStagingBuffer) {
    pdev->ddStagingBuffer = (uint8_t *)EngAllocMem(FL_ZERO_MEMORY, STAGING_BUFFER_BYTES, DISPLAY_POOL_TAG);
  }
  if (pdev->ddStagingBuffer && !GraphContext(pdev, 0x80021000, 61, pdev->ddStagingBuffer, STAGING_BUFFER_BYTES - 1)) {
    return GraphFail(pdev);
  }
  clear_status(&pdev->ddStagingNotifier);
  if (!GraphContext(pdev, 0x80021015, 3, &pdev->ddStagingNotifier, 15)) {
    return GraphFail(pdev);
  }
  // Two copy objects share the staging notifier: this one pairs the frame buffer with the staging
  // buffer, while 0x80023FE0 has the frame buffer on both sides.
  FifoCreate(pdev, 0x39, 0x80021020);
  FifoSet(pdev, 1, 0x80021020, {{0x100, 0x80021015}, {0x300, 0x1022}, {0x304, 0x80021000}, {0x308, 0x80021015}});
  FifoCreate(pdev, 0x39, 0x80023FE0);
  FifoSet(pdev, 1, 0x80023FE0, {{0x100, 0x80021015}, {0x300, 0x1022}, {0x304, 0x1022}, {0x308, 0x80021015}});
  bool eight = pdev->bitsPerPixel == 8;
  // Only at 8 bpp does method 0x208 name 0x80023FC1; at the other depths it repeats the connection
  // given at 0x204.
  FifoSet(pdev, 1, 0x80023FB0, {{0x200, 0x80023FB1}, {0x204, 0xB00E1}, {0x208, eight ? 0x80023FC1u : 0xB00E1u},
                                {0x20C, 0x80023FA1}, {0x300, f.colour}, {0x304, 0}, {0x308, 0}, {0x30C, 0}});
  FifoSet(pdev, 1, 0x80023FA0, {{0x200, 0x80023FA1}, {0x204, 0x80023F91}, {0x300, 0x100000}, {0x304, 0x100000}, {0x308, 0}});
  FifoSet(pdev, 1, 0x80023F90, {{0x200, 0x80023F91}, {0x300, 0x1022}, {0x304, 0x1022}, {0x308, 0x80021017},
                                {0x30C, 0x80021017}, {0x310, 0}, {0x314, 0}, {0x318, 0}, {0x31C, 0x20001}, {0x320, 0},
                                {0x324, 0}, {0x328, 0}, {0x32C, 0}, {0x330, 0x20001}, {0x334, 0}});
  FifoCreate(pdev, 0x36, {0x80021600, 0x80021400});
  if (!eight) {
    set_stretch_objects(pdev);
  }
  // Takes subchannel 7 over from 0xA0007, so subch7Object has to change with it.
  FifoSet(pdev, 7, 0x80021400, {{0x200, 0x80021401}, {0x300, f.surface}});
  pdev->subch7Object = 0x80021400;
  FifoSet(pdev, 1, 0x80021600, {{0x200, 0x80021601}, {0x300, 0x1010000}});
  // The setup above ran many objects through subchannel 1. The empty list sends no methods and
  // just leaves 0xA0001 there, where the drawing code finds it.
  FifoSet(pdev, 1, 0xA0001, {});
  return GraphEnd(pdev);
}

// Objects name each other directly, without connections, so the order of creation matters: the
// surfaces and objects 0xA0004 to 0xA0007 come first, because the four drawing objects after them
// take their handles.
BOOL BuildObjectGraphC(DisplayPdev *pdev) {
  GraphFormats f;
  if (!formats_of(pdev->bitsPerPixel, &f)) {
    return FALSE;
  }
  GraphBegin(pdev);
  // Variant C's palette notifier shares the area variant B gives the staging copies.
  clear_status(&pdev->ddStagingNotifier);
  if (!frame_buffer_context(pdev, 0x1022, 61) ||
      !GraphContext(pdev, 0x80021019, 3, &pdev->ddStagingNotifier, 15) ||
      !GraphContext(pdev, 0x1016, 2, pdev->paletteBuffer, 1023)) {
    return GraphFail(pdev);
  }
  FifoCreate(pdev, 0x58, 0xA00F2);
  // Both surfaces get the same settings. Object 0xA0001 names the two of them, at 0x198 and 0x19C,
  // while the other drawing objects name only 0xA00F2.
  FifoSet(pdev, 1, 0xA00F2, {{0x180, 0x80021019}, {0x184, 0x1022}, {0x300, f.surface}, {0x308, pdev->screenPitch}, {0x30C, 0}});
  FifoCreate(pdev, 0x59, 0xA00F4);
  FifoSet(pdev, 1, 0xA00F4, {{0x180, 0x80021019}, {0x184, 0x1022}, {0x300, f.surface}, {0x308, pdev->screenPitch}, {0x30C, 0}});
  FifoCreate(pdev, 0x43, 0xA0004, 4);
  FifoSet(pdev, 4, 0xA0004, {{0x180, 0x80021019}, {0x300, 0xCCCC}});
  FifoCreate(pdev, 0x18, 0xA0005, 5);
  FifoSet(pdev, 5, 0xA0005, {{0x180, 0x80021019}, {0x300, f.index}, {0x304, 1}, {0x308, 1}, {0x310, f.pattern0},
                             {0x314, f.pattern1}, {0x318, 0xFFFFFFFF}, {0x31C, 0x50505050}});
  FifoCreate(pdev, 0x19, 0xA0006, 6);
  FifoSet(pdev, 6, 0xA0006, {{0x180, 0x80021019}, {0x300, 0}, {0x304, 0x7FFF7FFF}});
  FifoCreate(pdev, 0x17, 0xA0007, 7);
  FifoSet(pdev, 7, 0xA0007, {{0x180, 0x80021019}, {0x300, f.index}, {0x304, 0}});
  pdev->subch7Object = 0xA0007;
  FifoCreate(pdev, 0x21, 0xA0000, 0);
  // The slot for a given stage differs from object to object: 0xA0005 goes to 0x18C here and in
  // 0xA0001, to 0x184 in 0xA0008 and to 0x188 in 0xA0003. Copying a list from one object to
  // another would cross the stages.
  FifoSet(pdev, 0, 0xA0000, {{0x180, 0x80021019}, {0x188, 0xA0006}, {0x18C, 0xA0005}, {0x190, 0xA0004},
                             {0x198, 0xA00F2}, {0x2FC, 1}, {0x300, f.image}});
  FifoCreate(pdev, 0x1F, 0xA0001, 1);
  FifoSet(pdev, 1, 0xA0001, {{0x180, 0x80021019}, {0x188, 0xA0006}, {0x18C, 0xA0005}, {0x190, 0xA0004},
                             {0x198, 0xA00F4}, {0x19C, 0xA00F2}, {0x2FC, 1}});
  FifoCreate(pdev, 0x4B, 0xA0008, 2);
  FifoSet(pdev, 2, 0xA0008, {{0x180, 0x80021019}, {0x184, 0xA0005}, {0x188, 0xA0004}, {0x190, 0xA00F2}, {0x2FC, 1},
                             {0x300, f.index}, {0x304, 1}});
  FifoCreate(pdev, 0x1E, 0xA0003, 3);
  FifoSet(pdev, 3, 0xA0003, {{0x180, 0x80021019}, {0x184, 0xA0006}, {0x188, 0xA0005}, {0x18C, 0xA0004},
                             {0x194, 0xA00F2}, {0x2FC, 1}, {0x300, f.index}});
  if (pdev->dmaBuffer && pdev->dmaBufferSize && !dma_buffer_objects(pdev)) {
    return GraphFail(pdev);
  }
  // Needed after dma_buffer_objects, which uses subchannel 1 for its copy object.
  FifoSet(pdev, 1, 0xA0001, {});
  return GraphEnd(pdev);
}

void FreeObjectGraphB(DisplayPdev *pdev) {
  if (!pdev->fifo || !pdev->graph.built) {
    return;
  }
  // Cleared before the first destroy, so a second call returns at the test above.
  pdev->graph.built = 0;
  pdev->fifoFree = 0;
  pdev->graph.objectCount = pdev->graph.contextCount = 0;
  static const uint32_t kConnections[7] = {0xB0000, 0xB0001, 0xB0008, 0xB0003, 0xB0005, 0xB0006, 0xB0007};
  for (uint32_t h : kConnections) {
    FifoDestroy(pdev, 0x0E, h);
  }
  for (uint32_t group = 0xB0010; group <= 0xB0030; group += 0x10) {
    for (uint32_t i = 0; i < 7; i++) {
      FifoDestroy(pdev, 0x0E, group + i);
    }
  }
  FifoDestroy(pdev, 0x33, 0xB0004);
  for (uint32_t h : {0xB00E1u, 0x80023FB1u, 0x80023F91u, 0x80023FA1u}) {
    FifoDestroy(pdev, 0x0A, h);
  }
  FifoDestroy(pdev, 0x3F, 0xA00F1);
  FifoDestroy(pdev, 0x3F, 0x80023F90);
  FifoDestroy(pdev, 0x40, 0x80023FA0);
  FifoDestroy(pdev, 0x0D, 0xA00F3);
  FifoDestroy(pdev, 0x0A, 0xB00E2);
  // The palette object 0xA00F3, which reads through 0x1016, was destroyed just above.
  GraphFree(pdev, 0x80021019);
  GraphFree(pdev, 0x1016);
  FifoDestroy(pdev, 0x3E, 0xA00F2);
  // Reverse order of creation, from 0xA0007 down to 0xA0000, each on the subchannel it was created
  // on.
  for (int i = 7; i >= 0; i--) {
    FifoDestroy(pdev, kBoundB[i].objectClass, kBoundB[i].handle, kBoundB[i].subchannel);
  }
  for (uint32_t i = 0; i < 7; i++) {
    FifoDestroy(pdev, 0x15, 0xA0030 + i);
  }
  FifoDestroy(pdev, 0x41, 0x80023FB0);
  for (uint32_t i = 0; i < 7; i++) {
    FifoDestroy(pdev, 0x10, 0xA0020 + i);
  }
  for (uint32_t i = 0; i < 7; i++) {
    FifoDestroy(pdev, 0x13, 0xA0010 + i);
  }
  GraphFree(pdev, 0x80021016);
  GraphFree(pdev, 0x80021017);
  GraphFree(pdev, 0x1022);
  GraphFree(pdev, 0x1025);
  if (pdev->dmaBuffer && pdev->dmaBufferSize) {
    dma_buffer_free(pdev);
  }
  // The context goes before the memory under it; the other way round the chip would hold a context
  // over pool memory already given back. The cleared pointer makes the next build allocate afresh.
  if (pdev->ddStagingBuffer) {
    GraphFree(pdev, 0x80021000);
  }
  GraphFree(pdev, 0x80021015);
  if (pdev->ddStagingBuffer) {
    EngFreeMem(pdev->ddStagingBuffer);
    pdev->ddStagingBuffer = nullptr;
  }
  FifoDestroy(pdev, 0x0B, 0xA00F0);
}

void FreeObjectGraphC(DisplayPdev *pdev) {
  if (!pdev->fifo || !pdev->graph.built) {
    return;
  }
  pdev->graph.built = 0;
  pdev->fifoFree = 0;
  pdev->graph.objectCount = pdev->graph.contextCount = 0;
  // The same order in which BuildObjectGraphC creates them. Subchannel 1 appears three times
  // because both surfaces were set up there before 0xA0001 took it.
  static const BoundObject kOrder[10] = {
      {1, 0x58, 0xA00F2}, {1, 0x59, 0xA00F4}, {4, 0x43, 0xA0004}, {5, 0x18, 0xA0005}, {6, 0x19, 0xA0006},
      {7, 0x17, 0xA0007}, {0, 0x21, 0xA0000}, {1, 0x1F, 0xA0001}, {2, 0x4B, 0xA0008}, {3, 0x1E, 0xA0003},
  };
  for (const BoundObject &o : kOrder) {
    FifoDestroy(pdev, o.objectClass, o.handle, o.subchannel);
  }
  // A refused free leaves its handle for the next build to free again; the others still go.
  GraphFree(pdev, 0x80021019);
  GraphFree(pdev, 0x1016);
  GraphFree(pdev, 0x1022);
  if (pdev->dmaBuffer && pdev->dmaBufferSize) {
    dma_buffer_free(pdev);
  }
}

// Tests variant B first, as the mode set does when it chooses a build, so the graph is freed by
// the variant that made it. With neither flag set it does nothing.
void FreeObjectGraph(DisplayPdev *pdev) {
  if (pdev->attributeFlags & DISPLAY_VARIANT_B) {
    FreeObjectGraphB(pdev);
  } else if (pdev->attributeFlags & DISPLAY_VARIANT_C) {
    FreeObjectGraphC(pdev);
  }
}
