// The chip's objects on the display driver's channel and the engine waits. Until the command
// FIFO code lands no object is built, so there is nothing to free, wait for or take back.
#include "display.h"

BOOL BuildObjectGraphB(DisplayPdev *) { return TRUE; }
BOOL BuildObjectGraphC(DisplayPdev *) { return TRUE; }
void FreeObjectGraphB(DisplayPdev *) {}
void FreeObjectGraphC(DisplayPdev *) {}
void WaitIdleB(DisplayPdev *) {}
void WaitIdleC(DisplayPdev *) {}
void RegainFifoB(DisplayPdev *) {}
void RegainFifoC(DisplayPdev *) {}
void ClearDmaPusherLength(DisplayPdev *) {}
