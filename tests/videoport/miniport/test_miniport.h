// Request codes of the video port tests' miniport (KvTestMp).
#pragma once

#define TEST_VP_STRAPS 0x00232F00u     // out: the strap word (4 bytes)
#define TEST_VP_MAP 0x00232F04u        // out: the frame buffer mapped into the calling process
#define TEST_VP_UNMAP 0x00232F08u      // in: an address TEST_VP_MAP returned
#define TEST_VP_INT10 0x00232F0Cu      // in: the mode number for function 4F02
#define TEST_VP_STATE 0x00232F10u      // out: initialised flag, DMABuf setting, configuration length
