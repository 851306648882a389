// The client DMA kick-off slot of variant B, until the kick-off lands.
#include "ddi_table.h"

void KickClientDma(DisplayPdev *) {}
