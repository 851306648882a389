// The HAL's register and port accessors: the one seam through which drivers reach the chip.
// Register windows are addresses in the board's no-access region and go to the simulator; other
// addresses (video memory views, ordinary memory) are read and written in place. Port addresses
// are port numbers, or addresses of mapped I/O ranges.
#include <string.h>

#include "kvx/kvx.h"
#include "nt/nt_internal.h"

// Gives drivers the HAL register and port calls by funnelling each exported accessor into one of
// four static helpers, with the access width passed as a byte count of 1, 2 or 4. The register
// helpers test the address on every access: a reserved one is translated to a physical address and
// handed to the simulator, another is dereferenced directly. The port helpers first resolve their
// pointer to a 16-bit port number and never dereference it. An address that cannot be resolved is
// reported through NtViolation; a read then yields all ones and a write is dropped.
static ULONG register_read(const volatile void *address, unsigned size) {
  if (!KvxIsReservedAddress(address)) {
    ULONG value = 0;
    switch (size) {
    case 1: value = *(const volatile UCHAR *)address; break;
    case 2: value = *(const volatile USHORT *)address; break;
    default: value = *(const volatile ULONG *)address; break;
    }
    return value;
  }
  uint64_t physical;
  // This preset is the result when translation fails; the narrower wrappers cut it to 0xFF or
  // 0xFFFF.
  ULONG value = 0xFFFFFFFF;
  if (!KvxPhysicalOfAddress(address, &physical)) {
    NtViolation("register read at %p, a port address", (const void *)address);
  } else {
    KvxPhysRead(physical, size, &value);
  }
  return value;
}

// Only the low bytes that size selects reach memory in the direct case, so 0x1234 written with
// size 1 stores 0x34.
static void register_write(volatile void *address, unsigned size, ULONG value) {
  if (!KvxIsReservedAddress(address)) {
    switch (size) {
    case 1: *(volatile UCHAR *)address = (UCHAR)value; break;
    case 2: *(volatile USHORT *)address = (USHORT)value; break;
    default: *(volatile ULONG *)address = value; break;
    }
    return;
  }
  uint64_t physical;
  if (!KvxPhysicalOfAddress(address, &physical)) {
    NtViolation("register write at %p, a port address", (void *)address);
    // Without this return, physical would be used below with no translated address in it.
    return;
  }
  KvxPhysWrite(physical, size, value);
}

// Callers may use *port only when this returns true.
static bool port_of(const volatile void *address, USHORT *port) {
  // Tested first, so a bare number such as 0x3C4 is taken as the port itself; below 0x10000 the
  // cast to USHORT loses no bits.
  if ((ULONG_PTR)address < 0x10000) {
    *port = (USHORT)(ULONG_PTR)address;
    return true;
  }
  if (KvxPortOfAddress(address, port)) {
    return true;
  }
  NtViolation("port access at %p, which is neither a port number nor a mapped I/O range", (const void *)address);
  return false;
}

static ULONG port_read(const volatile void *address, unsigned size) {
  USHORT port;
  // The shift trims the failure value to the access width: size 1 shifts by 24 and gives 0xFF,
  // size 2 by 16 and gives 0xFFFF, size 4 by 0. A size of 0 would shift by 32, which is undefined.
  return port_of(address, &port) ? KvxPortRead(port, size) : 0xFFFFFFFF >> (32 - 8 * size);
}

static void port_write(const volatile void *address, unsigned size, ULONG value) {
  USHORT port;
  if (port_of(address, &port)) {
    KvxPortWrite(port, size, value);
  }
}

NTHALAPI UCHAR NTAPI READ_REGISTER_UCHAR(volatile UCHAR *Register) { return (UCHAR)register_read(Register, 1); }
NTHALAPI USHORT NTAPI READ_REGISTER_USHORT(volatile USHORT *Register) { return (USHORT)register_read(Register, 2); }
NTHALAPI ULONG NTAPI READ_REGISTER_ULONG(volatile ULONG *Register) { return register_read(Register, 4); }
NTHALAPI VOID NTAPI WRITE_REGISTER_UCHAR(volatile UCHAR *Register, UCHAR Value) { register_write(Register, 1, Value); }
NTHALAPI VOID NTAPI WRITE_REGISTER_USHORT(volatile USHORT *Register, USHORT Value) { register_write(Register, 2, Value); }
NTHALAPI VOID NTAPI WRITE_REGISTER_ULONG(volatile ULONG *Register, ULONG Value) { register_write(Register, 4, Value); }

// The register buffer forms copy between a buffer and consecutive registers.
NTHALAPI VOID NTAPI READ_REGISTER_BUFFER_UCHAR(volatile UCHAR *Register, PUCHAR Buffer, ULONG Count) {
  // Each element goes through the address test separately, in ascending order; a Count of 0
  // touches nothing.
  for (ULONG i = 0; i < Count; i++) Buffer[i] = (UCHAR)register_read(Register + i, 1);
}
NTHALAPI VOID NTAPI READ_REGISTER_BUFFER_USHORT(volatile USHORT *Register, PUSHORT Buffer, ULONG Count) {
  for (ULONG i = 0; i < Count; i++) Buffer[i] = (USHORT)register_read(Register + i, 2);
}
NTHALAPI VOID NTAPI READ_REGISTER_BUFFER_ULONG(volatile ULONG *Register, PULONG Buffer, ULONG Count) {
  // Count is in elements and the pointer steps by whole ULONGs, so a Count of 3 reads byte offsets
  // 0, 4 and 8.
  for (ULONG i = 0; i < Count; i++) Buffer[i] = register_read(Register + i, 4);
}
NTHALAPI VOID NTAPI WRITE_REGISTER_BUFFER_UCHAR(volatile UCHAR *Register, PUCHAR Buffer, ULONG Count) {
  for (ULONG i = 0; i < Count; i++) register_write(Register + i, 1, Buffer[i]);
}
NTHALAPI VOID NTAPI WRITE_REGISTER_BUFFER_USHORT(volatile USHORT *Register, PUSHORT Buffer, ULONG Count) {
  for (ULONG i = 0; i < Count; i++) register_write(Register + i, 2, Buffer[i]);
}
NTHALAPI VOID NTAPI WRITE_REGISTER_BUFFER_ULONG(volatile ULONG *Register, PULONG Buffer, ULONG Count) {
  for (ULONG i = 0; i < Count; i++) register_write(Register + i, 4, Buffer[i]);
}

NTHALAPI UCHAR NTAPI READ_PORT_UCHAR(PUCHAR Port) { return (UCHAR)port_read(Port, 1); }
NTHALAPI USHORT NTAPI READ_PORT_USHORT(PUSHORT Port) { return (USHORT)port_read(Port, 2); }
NTHALAPI ULONG NTAPI READ_PORT_ULONG(PULONG Port) { return port_read(Port, 4); }
NTHALAPI VOID NTAPI WRITE_PORT_UCHAR(PUCHAR Port, UCHAR Value) { port_write(Port, 1, Value); }
NTHALAPI VOID NTAPI WRITE_PORT_USHORT(PUSHORT Port, USHORT Value) { port_write(Port, 2, Value); }
NTHALAPI VOID NTAPI WRITE_PORT_ULONG(PULONG Port, ULONG Value) { port_write(Port, 4, Value); }

// The port buffer forms move a whole buffer through one port.
NTHALAPI VOID NTAPI READ_PORT_BUFFER_UCHAR(PUCHAR Port, PUCHAR Buffer, ULONG Count) {
  // Port is not advanced, and the order of accesses matters for a port that steps by itself, such
  // as the DAC data port 0x3C9, where three reads return one palette entry.
  for (ULONG i = 0; i < Count; i++) Buffer[i] = (UCHAR)port_read(Port, 1);
}
NTHALAPI VOID NTAPI READ_PORT_BUFFER_USHORT(PUSHORT Port, PUSHORT Buffer, ULONG Count) {
  for (ULONG i = 0; i < Count; i++) Buffer[i] = (USHORT)port_read(Port, 2);
}
NTHALAPI VOID NTAPI READ_PORT_BUFFER_ULONG(PULONG Port, PULONG Buffer, ULONG Count) {
  // An unresolvable port is reported once per element, and the buffer is filled with all ones.
  for (ULONG i = 0; i < Count; i++) Buffer[i] = port_read(Port, 4);
}
NTHALAPI VOID NTAPI WRITE_PORT_BUFFER_UCHAR(PUCHAR Port, PUCHAR Buffer, ULONG Count) {
  for (ULONG i = 0; i < Count; i++) port_write(Port, 1, Buffer[i]);
}
NTHALAPI VOID NTAPI WRITE_PORT_BUFFER_USHORT(PUSHORT Port, PUSHORT Buffer, ULONG Count) {
  for (ULONG i = 0; i < Count; i++) port_write(Port, 2, Buffer[i]);
}
NTHALAPI VOID NTAPI WRITE_PORT_BUFFER_ULONG(PULONG Port, PULONG Buffer, ULONG Count) {
  // Count is again in elements: a Count of 2 sends 8 bytes as two 4-byte writes, the lowest buffer
  // element first.
  for (ULONG i = 0; i < Count; i++) port_write(Port, 4, Buffer[i]);
}
