// The video port's port and register functions are the HAL's accessors under the names miniports
// use, so every access reaches the board through the same seam.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "videoport/vp_internal.h"

// Forwards a miniport's port, register, memory, delay and debug-text calls to the HAL, the C
// runtime and the kernel. The single-value and buffer accessors pass their arguments on unchanged
// and return what the HAL gives back. Nothing here takes a lock, looks up an adapter or keeps
// state between calls, so an address is used just as the miniport supplies it. The miniport must
// therefore have obtained a usable address first, for instance from VideoPortGetDeviceBase.
VIDEOPORT_API UCHAR NTAPI VideoPortReadPortUchar(PUCHAR Port) { return READ_PORT_UCHAR(Port); }
VIDEOPORT_API USHORT NTAPI VideoPortReadPortUshort(PUSHORT Port) { return READ_PORT_USHORT(Port); }
VIDEOPORT_API ULONG NTAPI VideoPortReadPortUlong(PULONG Port) { return READ_PORT_ULONG(Port); }
VIDEOPORT_API VOID NTAPI VideoPortWritePortUchar(PUCHAR Port, UCHAR Value) { WRITE_PORT_UCHAR(Port, Value); }
VIDEOPORT_API VOID NTAPI VideoPortWritePortUshort(PUSHORT Port, USHORT Value) { WRITE_PORT_USHORT(Port, Value); }
VIDEOPORT_API VOID NTAPI VideoPortWritePortUlong(PULONG Port, ULONG Value) { WRITE_PORT_ULONG(Port, Value); }
// In the port buffer calls the port stays the same for the whole transfer and only Buffer moves
// on, as suits a data port that yields its next item on each read.
VIDEOPORT_API VOID NTAPI VideoPortReadPortBufferUchar(PUCHAR Port, PUCHAR Buffer, ULONG Count) {
  READ_PORT_BUFFER_UCHAR(Port, Buffer, Count);
}
VIDEOPORT_API VOID NTAPI VideoPortReadPortBufferUshort(PUSHORT Port, PUSHORT Buffer, ULONG Count) {
  READ_PORT_BUFFER_USHORT(Port, Buffer, Count);
}
// Count is in elements, not bytes: a Count of 4 here fills 16 bytes of Buffer, where the Uchar
// form would fill 4.
VIDEOPORT_API VOID NTAPI VideoPortReadPortBufferUlong(PULONG Port, PULONG Buffer, ULONG Count) {
  READ_PORT_BUFFER_ULONG(Port, Buffer, Count);
}
VIDEOPORT_API VOID NTAPI VideoPortWritePortBufferUchar(PUCHAR Port, PUCHAR Buffer, ULONG Count) {
  WRITE_PORT_BUFFER_UCHAR(Port, Buffer, Count);
}
VIDEOPORT_API VOID NTAPI VideoPortWritePortBufferUshort(PUSHORT Port, PUSHORT Buffer, ULONG Count) {
  WRITE_PORT_BUFFER_USHORT(Port, Buffer, Count);
}
VIDEOPORT_API VOID NTAPI VideoPortWritePortBufferUlong(PULONG Port, PULONG Buffer, ULONG Count) {
  WRITE_PORT_BUFFER_ULONG(Port, Buffer, Count);
}
VIDEOPORT_API UCHAR NTAPI VideoPortReadRegisterUchar(volatile UCHAR *Register) { return READ_REGISTER_UCHAR(Register); }
VIDEOPORT_API USHORT NTAPI VideoPortReadRegisterUshort(volatile USHORT *Register) { return READ_REGISTER_USHORT(Register); }
VIDEOPORT_API ULONG NTAPI VideoPortReadRegisterUlong(volatile ULONG *Register) { return READ_REGISTER_ULONG(Register); }
VIDEOPORT_API VOID NTAPI VideoPortWriteRegisterUchar(volatile UCHAR *Register, UCHAR Value) { WRITE_REGISTER_UCHAR(Register, Value); }
VIDEOPORT_API VOID NTAPI VideoPortWriteRegisterUshort(volatile USHORT *Register, USHORT Value) {
  WRITE_REGISTER_USHORT(Register, Value);
}
VIDEOPORT_API VOID NTAPI VideoPortWriteRegisterUlong(volatile ULONG *Register, ULONG Value) { WRITE_REGISTER_ULONG(Register, Value); }
// Unlike the port buffer calls, the register buffer calls step through the device addresses along
// with Buffer, so they copy a block of mapped memory and cannot drain a single data register.
VIDEOPORT_API VOID NTAPI VideoPortReadRegisterBufferUchar(volatile UCHAR *Register, PUCHAR Buffer, ULONG Count) {
  READ_REGISTER_BUFFER_UCHAR(Register, Buffer, Count);
}
VIDEOPORT_API VOID NTAPI VideoPortReadRegisterBufferUshort(volatile USHORT *Register, PUSHORT Buffer, ULONG Count) {
  READ_REGISTER_BUFFER_USHORT(Register, Buffer, Count);
}
VIDEOPORT_API VOID NTAPI VideoPortReadRegisterBufferUlong(volatile ULONG *Register, PULONG Buffer, ULONG Count) {
  READ_REGISTER_BUFFER_ULONG(Register, Buffer, Count);
}
VIDEOPORT_API VOID NTAPI VideoPortWriteRegisterBufferUchar(volatile UCHAR *Register, PUCHAR Buffer, ULONG Count) {
  WRITE_REGISTER_BUFFER_UCHAR(Register, Buffer, Count);
}
VIDEOPORT_API VOID NTAPI VideoPortWriteRegisterBufferUshort(volatile USHORT *Register, PUSHORT Buffer, ULONG Count) {
  WRITE_REGISTER_BUFFER_USHORT(Register, Buffer, Count);
}
VIDEOPORT_API VOID NTAPI VideoPortWriteRegisterBufferUlong(volatile ULONG *Register, PULONG Buffer, ULONG Count) {
  WRITE_REGISTER_BUFFER_ULONG(Register, Buffer, Count);
}

VIDEOPORT_API VOID NTAPI VideoPortZeroMemory(PVOID Destination, ULONG Length) { memset(Destination, 0, Length); }
// The use of memmove lets Source and Destination overlap, which memcpy would not allow.
VIDEOPORT_API VOID NTAPI VideoPortMoveMemory(PVOID Destination, PVOID Source, ULONG Length) {
  memmove(Destination, Source, Length);
}
VIDEOPORT_API VOID NTAPI VideoPortStallExecution(ULONG Microseconds) { KeStallExecutionProcessor(Microseconds); }

// The text is formatted here first and handed on as one finished string. DebugPrintLevel filters
// nothing, so messages of every level are printed.
VIDEOPORT_API VOID CDECL VideoPortDebugPrint(ULONG DebugPrintLevel, PCHAR DebugMessage, ...) {
  char text[1024];
  va_list args;
  va_start(args, DebugMessage);
  // Longer messages are cut to 1023 characters plus the terminator, never written past the array.
  vsnprintf(text, sizeof(text), DebugMessage, args);
  va_end(args);
  // The finished text goes through "%s" so that a percent sign in it is not taken for another
  // format directive.
  DbgPrint("%s", text);
}
