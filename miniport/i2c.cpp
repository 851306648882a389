// The chip's software-driven I2C bus and the three transfers over it: the monitor's EDID, and
// one TV-encoder register read or written. A port expander on the bus routes it to the DDC
// memory or to the encoder; every transfer puts back the expander byte it found.
#include "vga.h"

#define I2C_OUT 0x3F        // CRTC register of the output lines
#define I2C_IN 0x3E         // CRTC register of the data input
#define I2C_DATA 0x10
#define I2C_CLOCK 0x20
#define I2C_WRITTEN 0x01
#define I2C_START 0x02
#define I2C_DATA_IN 0x08

#define EXPANDER 0xC8
#define EXPANDER_TV 0x02
#define EXPANDER_DDC 0x01
#define TV_ENCODER 0xEA
#define DDC_MEMORY 0xA0
#define EDID_BYTES 128

static UCHAR read_crtc(MiniportDeviceExtension *ext, UCHAR index) { return VgaReadIndexed(ext, VGA_CRTC_COLOUR, index); }

static void write_out(MiniportDeviceExtension *ext, UCHAR value) {
  VgaOutWord(ext, VGA_CRTC_COLOUR, (USHORT)(value << 8 | I2C_OUT));
}

// The bus's only delay: channel 2 of the interval timer reloaded, without waiting for it.
static void pause(MiniportDeviceExtension *ext) {
  VgaOut(ext, 0x43, 0xB6);
  VgaOut(ext, 0x42, 0x50);
  VgaOut(ext, 0x42, 0x05);
}

static void set_line(MiniportDeviceExtension *ext, UCHAR bit, bool high) {
  UCHAR value = read_crtc(ext, I2C_OUT);
  value = (UCHAR)((high ? value | bit : value & ~bit) | I2C_WRITTEN);
  write_out(ext, value);
}

static void data(MiniportDeviceExtension *ext, bool high) { set_line(ext, I2C_DATA, high); }
static void clock(MiniportDeviceExtension *ext, bool high) { set_line(ext, I2C_CLOCK, high); }

static bool data_in(MiniportDeviceExtension *ext) { return (read_crtc(ext, I2C_IN) & I2C_DATA_IN) != 0; }

static void start(MiniportDeviceExtension *ext) {
  write_out(ext, (UCHAR)((read_crtc(ext, I2C_OUT) & ~I2C_START) | I2C_WRITTEN));
  data(ext, true);
  pause(ext);
  clock(ext, true);
  pause(ext);
  data(ext, false);
  pause(ext);
  clock(ext, false);
  pause(ext);
}

static void stop(MiniportDeviceExtension *ext) {
  clock(ext, false);
  pause(ext);
  data(ext, false);
  pause(ext);
  clock(ext, true);
  pause(ext);
  data(ext, true);
  pause(ext);
}

static void send_bit(MiniportDeviceExtension *ext, bool bit) {
  clock(ext, false);
  data(ext, bit);
  clock(ext, true);
  pause(ext);
  clock(ext, false);
}

static bool receive_bit(MiniportDeviceExtension *ext) {
  data(ext, true);
  clock(ext, true);
  pause(ext);
  bool bit = data_in(ext);
  clock(ext, false);
  return bit;
}

// True when the byte was acknowledged.
static bool send_byte(MiniportDeviceExtension *ext, UCHAR byte) {
  for (int i = 7; i >= 0; i--) {
    send_bit(ext, (byte >> i) & 1);
  }
  return !receive_bit(ext);
}

// `last` sends the not-acknowledge that ends a read.
static UCHAR receive_byte(MiniportDeviceExtension *ext, bool last) {
  UCHAR byte = 0;
  for (int i = 0; i < 8; i++) {
    byte = (UCHAR)(byte << 1 | (receive_bit(ext) ? 1 : 0));
  }
  send_bit(ext, last);
  return byte;
}

static UCHAR read_device(MiniportDeviceExtension *ext, UCHAR readAddress) {
  start(ext);
  send_byte(ext, readAddress);
  UCHAR byte = receive_byte(ext, true);
  stop(ext);
  return byte;
}

// True when both bytes were acknowledged.
static bool write_device(MiniportDeviceExtension *ext, UCHAR address, UCHAR byte) {
  start(ext);
  bool acked = send_byte(ext, address);
  acked = send_byte(ext, byte) && acked;
  stop(ext);
  return acked;
}

static UCHAR route_to(MiniportDeviceExtension *ext, UCHAR byte) {
  UCHAR saved = read_device(ext, EXPANDER | 1);
  write_device(ext, EXPANDER, byte);
  return saved;
}

VP_STATUS I2cReadTvEncoderReg(MiniportDeviceExtension *ext, UCHAR reg, UCHAR *value) {
  UCHAR saved = route_to(ext, EXPANDER_TV);
  start(ext);
  send_byte(ext, TV_ENCODER);
  send_byte(ext, reg);
  start(ext);
  send_byte(ext, TV_ENCODER | 1);
  *value = receive_byte(ext, true);
  stop(ext);
  write_device(ext, EXPANDER, saved);
  return NO_ERROR;
}

VP_STATUS I2cWriteTvEncoderReg(MiniportDeviceExtension *ext, UCHAR reg, UCHAR value) {
  UCHAR saved = route_to(ext, EXPANDER_TV);
  start(ext);
  send_byte(ext, TV_ENCODER);
  send_byte(ext, reg);
  send_byte(ext, value);
  stop(ext);
  write_device(ext, EXPANDER, saved);
  return NO_ERROR;
}

// 1 when the monitor's DDC memory does not answer its addresses.
VP_STATUS I2cReadEdid(MiniportDeviceExtension *ext, UCHAR *edid) {
  VgaOutWord(ext, VGA_SEQUENCER, 0x5706);
  UCHAR saved = read_device(ext, EXPANDER | 1);
  write_device(ext, EXPANDER, (UCHAR)((saved & ~EXPANDER_TV) | EXPANDER_DDC));
  // A first pass that sets the memory's address and reads one byte brings a memory that was
  // left mid-transfer back to a known state; the second pass is the one that counts.
  stop(ext);
  start(ext);
  send_byte(ext, DDC_MEMORY);
  send_byte(ext, 0x00);
  start(ext);
  send_byte(ext, DDC_MEMORY | 1);
  receive_byte(ext, true);
  stop(ext);
  start(ext);
  bool acked = send_byte(ext, DDC_MEMORY);
  acked = send_byte(ext, 0x00) && acked;
  start(ext);
  acked = send_byte(ext, DDC_MEMORY | 1) && acked;
  if (!acked) {
    stop(ext);
    write_device(ext, EXPANDER, saved);
    return ERROR_INVALID_FUNCTION;
  }
  for (int i = 0; i < EDID_BYTES; i++) {
    edid[i] = receive_byte(ext, i == EDID_BYTES - 1);
  }
  stop(ext);
  write_device(ext, EXPANDER, saved);
  return NO_ERROR;
}
