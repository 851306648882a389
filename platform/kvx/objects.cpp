// What objects do with their methods: connections, notifications, the palette load and the
// resolution of a render object's connections or context methods into a render context.
#include <string.h>

#include "kvx/kvx_state.h"

#define NOTIFY_CONTEXT 0x100
#define NOTIFY_ASK 0x104
#define CONTEXT_FIRST 0x180         // variant C: 0x180 the notifier context, then objects by role
#define CONTEXT_LAST 0x19C
#define OUTPUT 0x200                // connection methods: 0x200 the output, inputs from 0x204
#define INPUT_LAST 0x27C
#define NO_OPERATION 0x3FC
#define NOTIFIER_BYTES 16

static bool is_connection(ULONG method) { return method >= OUTPUT && method <= INPUT_LAST; }

static bool is_connector(ULONG handle) {
  const KvxObject *object = KvxFindObject(handle);
  return object && object->info->kind == KvxKindConnector;
}

static ULONG notify_context(const KvxObject *object) {
  auto at = object->methods.find(CONTEXT_FIRST);
  if (at == object->methods.end()) {
    at = object->methods.find(NOTIFY_CONTEXT);
  }
  return at == object->methods.end() ? 0 : at->second;
}

// The notifier record: time stamp, two information words, status 0 (done).
static void notify(KvxObject *object) {
  object->notifyPending = false;
  KvxWriteNotifier(notify_context(object), object->handle);
}

void KvxWriteNotifier(ULONG handle, ULONG objectHandle) {
  if (g_engine.dropNotifies) {
    return;
  }
  const KvxDmaContext *context = KvxContextOf(handle);
  if (context && context->contextClass != KVX_DMA_NOTIFIER) {
    KvxEngineError("notifier context 0x%X of object 0x%X is of class %u", (unsigned)handle, (unsigned)objectHandle,
                   (unsigned)context->contextClass);
    return;
  }
  BYTE *record = KvxDmaWriteAddress(handle, 0, NOTIFIER_BYTES, "notifier");
  if (record) {
    BYTE bytes[NOTIFIER_BYTES] = {};
    memcpy(bytes, &g_engine.clock, sizeof(g_engine.clock));
    KvxDeviceCopy(record, bytes, sizeof(bytes));
  }
}

void KvxOperationDone(KvxObject *object) {
  g_engine.clock++;
  if (object->notifyPending) {
    notify(object);
  }
}

// The palette object loads DAC entries from its context: entry i of the buffer is blue, green,
// red, unused.
static void load_palette(KvxObject *object, ULONG offsetMethod, ULONG firstEntry, ULONG bytes) {
  ULONG offset = object->methods[offsetMethod];
  const BYTE *buffer = bytes ? KvxDmaAddress(object->methods[0x300], offset, bytes, "palette") : nullptr;
  for (ULONG i = 0; buffer && i < bytes / 4 && firstEntry + i < 256; i++) {
    BYTE *entry = g_kvx.vga.palette[firstEntry + i];
    entry[0] = buffer[4 * i + 2];
    entry[1] = buffer[4 * i + 1];
    entry[2] = buffer[4 * i + 0];
  }
}

void KvxObjectMethodWrite(KvxObject *object, ULONG method, ULONG value) {
  if (is_connection(method) && value && !is_connector(value)) {
    KvxEngineError("connection method 0x%X of object 0x%X names 0x%X, which is no connector", (unsigned)method,
                   (unsigned)object->handle, (unsigned)value);
    return;
  }
  object->methods[method] = value;
  if (method == NOTIFY_ASK) {
    object->notifyPending = true;
  } else if (method == NO_OPERATION) {
    KvxOperationDone(object);
  } else if (object->info->kind == KvxKindPalette && (method == 0x30C || method == 0x314)) {
    if (method == 0x30C) {
      load_palette(object, 0x304, object->methods[0x308], value);
    } else {
      load_palette(object, 0x310, 0, value);
    }
    KvxOperationDone(object);
  } else if (object->info->number == 0x3F && (method == 0x320 || method == 0x334)) {
    KvxVideoBufferStart(object, method == 0x320 ? 0 : 1);
  } else if (object->info->number == 0x39 && method == 0x328) {
    KvxMemoryToMemory(object);
    g_engine.clock++;
    notify(object);
  } else if (object->info->number == 0x48) {
    KvxTriangleMethod(object, method);
  } else if (object->info->kind == KvxKindRender) {
    // A drawing operation completes the notification asked for before it.
    uint64_t before = g_engine.clock;
    KvxEngine2dMethod(object, method);
    if (g_engine.clock != before && object->notifyPending) {
      notify(object);
    }
  }
}

static ULONG method_of(const KvxObject *object, ULONG method) {
  auto at = object->methods.find(method);
  return at == object->methods.end() ? 0 : at->second;
}

// The object whose output is the connector, and the object that takes it as an input.
KvxObject *KvxProducerOf(ULONG connector) {
  for (auto &entry : g_engine.objects) {
    if (entry.second.info->kind != KvxKindConnector && method_of(&entry.second, OUTPUT) == connector) {
      return &entry.second;
    }
  }
  return nullptr;
}

static KvxObject *consumer_of(ULONG connector, ULONG *input) {
  for (auto &entry : g_engine.objects) {
    for (auto &method : entry.second.methods) {
      if (method.first > OUTPUT && method.first <= INPUT_LAST && method.second == connector) {
        *input = method.first;
        return &entry.second;
      }
    }
  }
  return nullptr;
}

static ULONG producer_handle(const KvxObject *object, ULONG input) {
  ULONG connector = method_of(object, input);
  const KvxObject *producer = connector ? KvxProducerOf(connector) : nullptr;
  return producer ? producer->handle : 0;
}

static void fill_surface(KvxRenderContext *context, const KvxObject *surface) {
  context->surface = surface->handle;
  context->surfaceFormat = method_of(surface, 0x300);
  context->surfacePitch = method_of(surface, 0x308);
  context->surfaceOffset = method_of(surface, 0x30C);
  // Variant C's surfaces name their DMA context among the context methods.
  context->surfaceContext = surface->methods.count(0x304) ? method_of(surface, 0x304) : method_of(surface, 0x184);
}

// Variant B: follow the output through rop, clip and colour-key stages to a surface.
static bool resolve_connections(const KvxObject *render, KvxRenderContext *context) {
  if (render->info->number == 0x1F) {
    context->source = producer_handle(render, 0x204);
  }
  ULONG connector = method_of(render, OUTPUT);
  for (int hops = 0; connector && hops < 8; hops++) {
    ULONG input = 0;
    const KvxObject *next = consumer_of(connector, &input);
    if (!next) {
      return false;
    }
    if (next->info->kind == KvxKindSurface) {
      fill_surface(context, next);
      return true;
    }
    if (next->info->kind != KvxKindStage) {
      return false;
    }
    switch (next->info->number) {
      case 0x13:
        context->ropStage = next->handle;
        context->rop = producer_handle(next, 0x204);
        context->pattern = producer_handle(next, 0x210);
        break;
      case 0x10: {
        // The clip comes in on whichever of the two inputs the image did not take: the display
        // driver's stages take the image at 0x204, the OpenGL client's at 0x208.
        context->clipStage = next->handle;
        context->clip = producer_handle(next, input == 0x208 ? 0x204 : 0x208);
        break;
      }
      default:
        context->keyStage = next->handle;
        context->key = producer_handle(next, 0x204);
        break;
    }
    connector = method_of(next, OUTPUT);
  }
  return false;
}

// Variant C: the context methods name the objects directly.
static bool resolve_context_methods(const KvxObject *render, KvxRenderContext *context) {
  for (ULONG slot = 1; slot < 8; slot++) {
    ULONG handle = method_of(render, CONTEXT_FIRST + 4 * slot);
    const KvxObject *named = handle ? KvxFindObject(handle) : nullptr;
    if (!named) {
      continue;
    }
    switch (render->info->contextRoles[slot]) {
      case KvxRoleClip: context->clip = handle; break;
      case KvxRolePattern: context->pattern = handle; break;
      case KvxRoleRop: context->rop = handle; break;
      case KvxRoleSource: context->source = handle; break;
      case KvxRoleSurface: fill_surface(context, named); break;
      default: break;
    }
  }
  return context->surface != 0;
}

bool KvxResolveLocked(ULONG handle, KvxRenderContext *context) {
  memset(context, 0, sizeof(*context));
  const KvxObject *render = KvxFindObject(handle);
  bool resolved = false;
  if (render) {
    context->render = handle;
    resolved = render->methods.count(OUTPUT) ? resolve_connections(render, context)
                                             : resolve_context_methods(render, context);
    const KvxObject *rop = context->rop ? KvxFindObject(context->rop) : nullptr;
    context->ropValue = rop ? method_of(rop, 0x300) : 0xCC;
  }
  return resolved;
}

KVX_EXPORT bool KvxResolveRender(ULONG handle, KvxRenderContext *context) {
  KvxLock();
  bool resolved = KvxResolveLocked(handle, context);
  KvxUnlock();
  return resolved;
}

KVX_EXPORT void KvxDropNotifies(bool drop) { g_engine.dropNotifies = drop; }
