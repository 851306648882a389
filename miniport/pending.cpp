// The I2C devices: the least forms, which carry nothing out, until their own work lands.
#include "miniport.h"

VP_STATUS I2cReadEdid(MiniportDeviceExtension *ext, UCHAR *edid) { return ERROR_INVALID_FUNCTION; }

VP_STATUS I2cReadTvEncoderReg(MiniportDeviceExtension *ext, UCHAR reg, UCHAR *value) {
  *value = 0xFF;   // what a read of an absent device sees on the bus
  return ERROR_INVALID_FUNCTION;
}

VP_STATUS I2cWriteTvEncoderReg(MiniportDeviceExtension *ext, UCHAR reg, UCHAR value) { return ERROR_INVALID_FUNCTION; }
