// A fuzz harness for drivers: random device controls through the kernel stand-in, with codes
// from the driver's catalogue and random ones, random input and output lengths and contents,
// and user-mode and kernel-mode requestors. Run under the sanitizers, a driver that reads or
// writes past a buffer, trusts a length, leaks, or breaks a kernel rule fails the test.
#pragma once

#include "nt/nt_system.h"

struct NtFuzzConfig {
  const char *path;        // the device, as NtOpenFile takes it
  const ULONG *codes;      // the driver's catalogue
  ULONG codeCount;
  ULONG requests;
  ULONG seed;
  ULONG maxLength;         // longest input or output buffer (0: 256)
  // Codes never sent, neither from the catalogue nor at random: requests whose input carries
  // addresses that only a trusted kernel-mode caller gives.
  const ULONG *skipCodes;
  ULONG skipCount;
  BOOLEAN userModeOnly;    // every request from the user-mode requestor
};

struct NtFuzzResult {
  ULONG sent;
  ULONG succeeded;         // NT_SUCCESS
  ULONG failed;            // the driver refused
  ULONG rejected;          // the I/O manager refused a user buffer outside the process
  NTSTATUS userOpen;       // the user-mode requestor's open; when refused, it sends nothing
};

// Opens the device once per requestor mode, sends the requests and closes it again. Fails with
// the open's status when the device cannot be opened, or when a user-mode-only run finds the
// user-mode open refused; a device that refuses user-mode opens otherwise gets every request
// from the kernel-mode requestor.
NTKERNELAPI NTSTATUS NtFuzzDeviceControls(const NtFuzzConfig *config, NtFuzzResult *result);
