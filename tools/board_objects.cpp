// kora-board objects WIDTHxHEIGHTxBPP[@HZ]: the display driver's chip objects after the mode set:
// every object with its class and the objects and DMA contexts its methods name, the subchannel
// bindings, what each drawing object draws through, and the DMA contexts.
#include <stdio.h>

#include "board_set.h"
#include "gdi/display_driver.h"
#include "kvx/engine.h"

// Prints the chip's object state once a mode is set, by walking the engine's tables through
// BoardAtMode's callback. The four printers run one after another and share no state; each asks
// the engine by index or handle. A method's value counts as a reference when it matches a known
// object handle or, failing that, a DMA context of the channel's owner, so a value that fits both
// is shown as an object. Engine errors come last.
static bool names_something(ULONG value, const char **what) {
  ULONG cls;
  KvxDmaContext context;
  if (KvxObjectClass(value, &cls)) {
    *what = "object";
    return true;
  }
  if (KvxFindContext(value, &context, KvxChannelOwner())) {
    *what = "context";
    return true;
  }
  return false;
}

static void print_objects(void) {
  printf("%lu objects\n", (unsigned long)KvxObjectCount());
  KvxObjectInfo info;
  // The walk ends at the first index the engine has no object for, so the printed count does not
  // steer it.
  for (ULONG i = 0; KvxObjectAt(i, &info); i++) {
    printf("  0x%08lX class 0x%02lX", (unsigned long)info.handle, (unsigned long)info.objectClass);
    // Method offsets are 4 bytes apart, from 0x100 to 0x3FC, which makes 192 per object. Values
    // that name neither an object nor a context are passed over.
    for (ULONG m = 0x100; m < 0x400; m += 4) {
      ULONG value;
      const char *what;
      if (KvxObjectMethod(info.handle, m, &value) && names_something(value, &what)) {
        printf(" %03lX->%s 0x%lX", (unsigned long)m, what, (unsigned long)value);
      }
    }
    printf("\n");
  }
}

static void print_bindings(void) {
  printf("bindings:");
  for (ULONG s = 0; s < 8; s++) {
    printf(" %lu:0x%lX", (unsigned long)s, (unsigned long)KvxBinding(s));
  }
  printf("\n");
}

static void print_render_paths(void) {
  printf("drawing objects:\n");
  KvxObjectInfo info;
  for (ULONG i = 0; KvxObjectAt(i, &info); i++) {
    KvxRenderContext c;
    // Objects the engine cannot resolve to a render context draw nothing and are left out of this
    // list.
    if (!KvxResolveRender(info.handle, &c)) {
      continue;
    }
    printf("  0x%08lX stages rop 0x%lX clip 0x%lX key 0x%lX; rop 0x%lX (0x%lX) pattern 0x%lX clip 0x%lX key 0x%lX "
           "source 0x%lX -> surface 0x%lX format 0x%lX pitch %lu offset 0x%lX context 0x%lX\n",
           (unsigned long)c.render, (unsigned long)c.ropStage, (unsigned long)c.clipStage, (unsigned long)c.keyStage,
           (unsigned long)c.rop, (unsigned long)c.ropValue, (unsigned long)c.pattern, (unsigned long)c.clip,
           (unsigned long)c.key, (unsigned long)c.source, (unsigned long)c.surface, (unsigned long)c.surfaceFormat,
           (unsigned long)c.surfacePitch, (unsigned long)c.surfaceOffset, (unsigned long)c.surfaceContext);
  }
}

static void print_contexts(void) {
  printf("%lu DMA contexts\n", (unsigned long)KvxContextCount());
  KvxDmaContext c;
  for (ULONG i = 0; KvxContextAt(i, &c); i++) {
    printf("  0x%08lX class %lu base 0x%llX limit 0x%lX\n", (unsigned long)c.handle, (unsigned long)c.contextClass,
           (unsigned long long)c.base, (unsigned long)c.limit);
  }
}

static void report_objects(GdiBoard *) {
  print_objects();
  print_bindings();
  print_render_paths();
  print_contexts();
  // The count is taken once, after the printers have run, and bounds the loop below.
  ULONG errors = KvxErrorCount();
  printf("engine errors: %lu\n", (unsigned long)errors);
  for (ULONG i = 0; i < errors; i++) {
    KvxErrorRecord error;
    // The count can exceed the records the engine still holds, so an index may have no text left.
    printf("  %s\n", KvxErrorAt(i, &error) ? error.text : "(no longer kept)");
  }
}

int BoardPrintObjects(const char *text) { return BoardAtMode(text, report_objects); }
