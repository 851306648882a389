// The TV encoder on the chip's I2C bus, one register per miniport device control: presence, the
// settings loaded at start, connection sense, programming per mode, blanking and stepping of
// the picture position.
#include "miniport_ioctls.h"
#include "timing.h"

// Limits the write and read-back rounds, so an encoder that never confirms a value cannot hang the
// caller.
#define VERIFY_TRIES 256

// The result of the device call is ignored; value starts at 0 so that it is defined even if
// nothing is returned.
uint8_t TimTvEncoderRead(TimingContext *context, uint8_t reg) {
  uint8_t value = 0;
  DWORD returned = 0;
  EngDeviceIoControl(context->miniport, IOCTL_KORA_TV_REG_READ, &reg, 1, &value, 1, &returned);
  return value;
}

void TimTvEncoderWrite(TimingContext *context, uint8_t reg, uint8_t value) {
  uint8_t request[2] = {reg, value};
  DWORD returned = 0;
  EngDeviceIoControl(context->miniport, IOCTL_KORA_TV_REG_WRITE, request, sizeof(request), nullptr, 0, &returned);
}

// Compares only the bits under the mask, for registers whose other bits need not read back as
// written. The callers here ignore a false result and carry on.
bool TimTvEncoderWriteVerify(TimingContext *context, uint8_t reg, uint8_t value, uint8_t mask) {
  for (int i = 0; i < VERIFY_TRIES; i++) {
    TimTvEncoderWrite(context, reg, value);
    if ((TimTvEncoderRead(context, reg) & mask) == (value & mask)) {
      return true;
    }
  }
  return false;
}

void TimDetectDevices(TimingContext *context) {
  TimUnlockCrtc();
  // Register 7 alone would not do, since a read that returns nothing also gives 0; register 11
  // must answer 7 as well.
  if ((TimTvEncoderRead(context, 7) & 0x07) == 0 && (TimTvEncoderRead(context, 11) & 0x0F) == 7) {
    context->flags |= TIMING_FLAG_TV_ENCODER;
    context->tvReg2 = 0;
    context->tvFlicker = (uint8_t)TimReadRegistryDword(context, "TvFlickerFilter", 1);
    context->tvBrightness = (uint8_t)TimReadRegistryDword(context, "TvBrightness", 69);
    context->tvOutput = (uint8_t)TimReadRegistryDword(context, "TvOutputPort", 3);
    if (TimReadRegistryDword(context, "TvContrast", 1) != 0) {
      context->tvOutput |= 0x80;
    }
  }
}

uint32_t TimTvConnectionSense(TimingContext *context) {
  // The register is read back instead of using tvOutput, because blanking or a monitor mode may
  // have left another value there to restore.
  uint8_t saved = TimTvEncoderRead(context, 8);
  TimTvEncoderWrite(context, 8, (uint8_t)(context->tvOutput | 3));
  TimDelay(1);
  TimTvEncoderWriteVerify(context, 9, 1, 1);
  TimDelay(4);
  TimTvEncoderWriteVerify(context, 9, 0, 1);
  TimDelay(1);
  uint8_t status = TimTvEncoderRead(context, 9);
  TimTvEncoderWrite(context, 8, saved);
  uint32_t result = 0;
  // The status bits are low when something is sensed, and the second result needs both bits 2 and
  // 3 low. Status 0x0C gives 1, 0x02 gives 2 and 0x00 gives 3.
  if (!(status & 0x02)) {
    result |= 1;
  }
  if (!(status & 0x0C)) {
    result |= 2;
  }
  return result;
}

void TimTvProgramEncoder(TimingContext *context, int entry) {
  const TimingTableEntry &e = kTimingTable[entry];
  if (e.group & GROUP_TV) {
    TimTvEncoderWriteVerify(context, 8, context->tvOutput, 0xFF);
    TimTvEncoderWriteVerify(context, 0, (uint8_t)(e.flags & ENTRY_ENCODER_MODE), 0x07);
    TimTvEncoderWriteVerify(context, 1, context->tvFlicker, 0x03);
    TimTvEncoderWriteVerify(context, 2, context->tvReg2, 0x07);
    TimTvEncoderWriteVerify(context, 4, context->tvBrightness, 0x7F);
    for (int i = 0; i < 15; i++) {
      TimTvEncoderWrite(context, 3, 0x0F);
      TimTvEncoderWrite(context, 3, 0);
    }
  } else {
    // Clears bit 1 and sets bit 0, turning 0x83 into 0x81. tvOutput is untouched, so the next TV
    // mode brings the chosen port back.
    uint8_t value = TimTvEncoderRead(context, 8);
    TimTvEncoderWriteVerify(context, 8, (uint8_t)((value & 0xFD) | 0x01), 0xFF);
  }
}

int32_t TimBlankTv(TimingContext *context) {
  if (context->flags & TIMING_FLAG_TV_ENCODER) {
    // Bypasses the cached tvOutput, which keeps the settings for the next TV mode.
    TimTvEncoderWrite(context, 8, 1);
  }
  TimUpdateCr29(0x7F, 0);
  return 0;
}

// The position port takes one pulse per step; its direction bits are active low (bit 2 right,
// bit 3 left, bit 1 down, bit 0 up). The shorter axis stops first.
void TimTvStepPosition(TimingContext *context, int32_t x, int32_t y) {
  int32_t dx = x > context->tvX ? x - context->tvX : context->tvX - x;
  int32_t dy = y > context->tvY ? y - context->tvY : context->tvY - y;
  uint8_t direction = x > context->tvX ? 0xFB : 0xF7;
  direction &= y > context->tvY ? 0xFD : 0xFE;
  // Moving from (0, 0) to (3, -1) takes three pulses: the first sends 0xFA, right and up, and the
  // next two send 0xFB, right only. An axis with no distance is masked from the first pulse, and
  // equal positions send none.
  int32_t steps = dx > dy ? dx : dy;
  for (int32_t i = 0; i < steps; i++) {
    if (i >= dx) {
      direction |= 0x0C;
    }
    if (i >= dy) {
      direction |= 0x03;
    }
    TimTvEncoderWrite(context, 5, 0x0F);
    TimDelay(1);
    TimTvEncoderWrite(context, 5, direction);
    TimDelay(2);
    TimTvEncoderWrite(context, 5, 0x0F);
  }
  context->tvX = x;
  context->tvY = y;
}
