// kora-board edid: the monitor's EDID block as the miniport reads it over the DDC bus, with the
// fixed header, the identification and the preferred (first detailed) timing decoded.
#include <stdio.h>
#include <string.h>

#include "board.h"
#include "miniport_ioctls.h"
#include "videoport/vp_system.h"

static const BYTE kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// `d` points to an 18-byte detailed timing descriptor. Its larger values are split, with the low
// bits in a byte of their own and the high bits packed into a shared one.
static void print_preferred(const BYTE *d) {
  ULONG clock = (ULONG)(d[0] | d[1] << 8);   // 10 kHz units
  if (clock == 0) {
    printf("preferred timing: none (the first descriptor is not a timing)\n");
    return;
  }
  // For 1024 active pixels d[2] is 0 and the high half of d[4] is 4, giving 4 << 8.
  ULONG hActive = d[2] | (d[4] >> 4) << 8, hBlank = d[3] | (d[4] & 0x0F) << 8;
  ULONG vActive = d[5] | (d[7] >> 4) << 8, vBlank = d[6] | (d[7] & 0x0F) << 8;
  ULONG hFront = d[8] | (d[11] >> 6) << 8, hSync = d[9] | ((d[11] >> 4) & 3) << 8;
  ULONG vFront = (d[10] >> 4) | ((d[11] >> 2) & 3) << 4, vSync = (d[10] & 0x0F) | (d[11] & 3) << 4;
  ULONG hTotal = hActive + hBlank, vTotal = vActive + vBlank;
  // A clock of 6500 (65 MHz) with totals of 1344 x 806 gives 60.0 Hz; a zero total gives 0 instead
  // of a division by zero.
  double hz = hTotal && vTotal ? clock * 10000.0 / ((double)hTotal * vTotal) : 0.0;
  // The two polarity bits are read as such only when both of these bits mark digital separate
  // sync.
  bool separate = (d[17] & 0x18) == 0x18;
  printf("preferred timing: %lu x %lu at %.1f Hz, pixel clock %lu.%02lu MHz\n", (unsigned long)hActive,
         (unsigned long)vActive, hz, (unsigned long)(clock / 100), (unsigned long)(clock % 100));
  printf("  horizontal: total %lu, front porch %lu, sync %lu, back porch %lu%s\n", (unsigned long)hTotal,
         (unsigned long)hFront, (unsigned long)hSync, (unsigned long)(hBlank - hFront - hSync),
         separate ? ((d[17] & 0x02) ? ", sync +" : ", sync -") : "");
  printf("  vertical:   total %lu, front porch %lu, sync %lu, back porch %lu%s\n", (unsigned long)vTotal,
         (unsigned long)vFront, (unsigned long)vSync, (unsigned long)(vBlank - vFront - vSync),
         separate ? ((d[17] & 0x04) ? ", sync +" : ", sync -") : "");
  printf("  image size: %u x %u mm\n", d[12] | (d[14] >> 4) << 8, d[13] | (d[14] & 0x0F) << 8);
}

int BoardPrintEdid(PFILE_OBJECT display) {
  BYTE edid[128];
  ULONG returned = 0;
  DWORD status = VpSendRequest(display, IOCTL_KORA_READ_EDID, nullptr, 0, edid, sizeof(edid), &returned);
  if (status != 0) {
    printf("no EDID: the monitor's DDC memory did not answer (status %lu)\n", (unsigned long)status);
    return 1;
  }
  printf("EDID header:");
  for (int i = 0; i < 8; i++) {
    printf(" %02X", edid[i]);
  }
  // A wrong header is only reported; decoding goes on and the command still returns 0.
  printf(" (%s)\n", memcmp(edid, kHeader, 8) == 0 ? "valid" : "not an EDID header");
  // Three 5-bit letters packed across two bytes, with 1 for 'A', hence the offset from '@': 0x04
  // 0x43 decodes to "ABC".
  char maker[4] = {(char)('@' + ((edid[8] >> 2) & 0x1F)), (char)('@' + ((edid[8] & 3) << 3 | edid[9] >> 5)),
                   (char)('@' + (edid[9] & 0x1F)), 0};
  // The last byte is chosen so that all 128 add up to 0 modulo 256, so the sum has to wrap in a
  // BYTE.
  BYTE sum = 0;
  for (BYTE b : edid) {
    sum = (BYTE)(sum + b);
  }
  printf("manufacturer %s, product 0x%04X, made week %u of %u, EDID version %u.%u, checksum %s\n", maker,
         edid[10] | edid[11] << 8, edid[16], 1990 + edid[17], edid[18], edid[19], sum == 0 ? "good" : "bad");
  print_preferred(edid + 54);
  return 0;
}
