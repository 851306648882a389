// The client DMA kick-off slot of variant B and the kick-off escape, until the kick-off lands.
#include "ddi_table.h"

void KickClientDma(DisplayPdev *) {}

// Until the client kick-off lands, every transfer request is refused outright.
ULONG EscapeClientKickoff(SURFOBJ *, DisplayPdev *, ULONG, PVOID, ULONG, PVOID) { return 0; }
