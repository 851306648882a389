// Mode set and display-FIFO arbitration: the least forms, which carry nothing out, until their
// own work lands.
#include "miniport.h"

VP_STATUS MiniportSetCurrentMode(MiniportDeviceExtension *ext, ULONG modeIndex) { return ERROR_INVALID_FUNCTION; }

VP_STATUS MiniportSetModeByResolution(MiniportDeviceExtension *ext, const void *modeRequest) { return ERROR_INVALID_FUNCTION; }

void KvxUpdateArbitration(MiniportDeviceExtension *ext) {}
