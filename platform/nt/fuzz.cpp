// The driver fuzz harness: every buffer is allocated at its exact length, so an over-read or
// over-write shows under the sanitizers.
#include <stdlib.h>
#include <string.h>

#include "nt/fuzz.h"
#include "nt/nt_internal.h"

static ULONG next(ULONG *state) {
  ULONG x = *state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return *state = x;
}

// Lengths that catch off-by-one checks more often than uniform ones would.
static ULONG pick_length(ULONG *state, ULONG most) {
  static const ULONG edges[] = {0, 1, 2, 3, 4, 7, 8, 12, 16, 20, 24, 32, 64};
  ULONG choice = next(state) % 4;
  if (choice < 2) {
    ULONG length = edges[next(state) % (sizeof(edges) / sizeof(edges[0]))];
    return length <= most ? length : most;
  }
  return next(state) % (most + 1);
}

static bool skipped(const NtFuzzConfig *config, ULONG code) {
  for (ULONG i = 0; i < config->skipCount; i++) {
    if (config->skipCodes[i] == code) {
      return true;
    }
  }
  return false;
}

static ULONG pick_any_code(ULONG *state, const NtFuzzConfig *config) {
  if (config->codeCount && next(state) % 4 != 0) {
    return config->codes[next(state) % config->codeCount];
  }
  // A code of a device type drivers here see, any function, any method and access.
  static const ULONG types[] = {0x22, 0x23, 0x8000, 0x9000};
  return types[next(state) % 4] << 16 | (next(state) & 0xFFFF);
}

static ULONG pick_code(ULONG *state, const NtFuzzConfig *config) {
  ULONG code;
  do {
    code = pick_any_code(state, config);
  } while (skipped(config, code));
  return code;
}

NTKERNELAPI NTSTATUS NtFuzzDeviceControls(const NtFuzzConfig *config, NtFuzzResult *result) {
  memset(result, 0, sizeof(*result));
  PFILE_OBJECT files[2] = {};
  NTSTATUS status = NtOpenFile(config->path, KernelMode, &files[KernelMode]);
  if (!NT_SUCCESS(status)) {
    return status;
  }
  result->userOpen = NtOpenFile(config->path, UserMode, &files[UserMode]);
  if (!NT_SUCCESS(result->userOpen) && config->userModeOnly) {
    NtCloseFile(files[KernelMode]);
    return result->userOpen;
  }
  NT_PROCESS *process = NtCreateProcess(0xF022);
  NT_PROCESS *previous = NtSetCurrentProcess(process);
  ULONG state = config->seed ? config->seed : 0x2545F491;
  ULONG most = config->maxLength ? config->maxLength : 256;
  for (ULONG i = 0; i < config->requests; i++) {
    ULONG code = pick_code(&state, config);
    ULONG inputLength = pick_length(&state, most), outputLength = pick_length(&state, most);
    KPROCESSOR_MODE mode = (KPROCESSOR_MODE)(next(&state) & 1);
    if (config->userModeOnly) {
      mode = UserMode;
    }
    if (!files[UserMode]) {
      mode = KernelMode;
    }
    BYTE *input = (BYTE *)malloc(inputLength ? inputLength : 1);
    BYTE *output = (BYTE *)malloc(outputLength ? outputLength : 1);
    for (ULONG b = 0; b < inputLength; b++) {
      input[b] = (BYTE)next(&state);
    }
    // Sometimes a whole dword of the input is 0 or all ones, the values length and count checks trip on.
    if (inputLength >= 4 && next(&state) % 4 == 0) {
      ULONG word = next(&state) & 1 ? 0 : 0xFFFFFFFF;
      memcpy(input + (next(&state) % (inputLength / 4)) * 4, &word, 4);
    }
    memset(output, 0xEE, outputLength);
    // A user-mode caller's buffers are usually its own; now and then one is not.
    bool own = mode == KernelMode || next(&state) % 8 != 0;
    if (own) {
      NtAddUserRange(process, input, inputLength ? inputLength : 1, true);
      NtAddUserRange(process, output, outputLength ? outputLength : 1, true);
    }
    ULONG_PTR information = 0;
    status = NtDeviceIoControlFile(files[(int)mode], code, inputLength ? input : nullptr, inputLength,
                                   outputLength ? output : nullptr, outputLength, &information);
    result->sent++;
    if (NT_SUCCESS(status)) {
      result->succeeded++;
    } else if (status == STATUS_ACCESS_VIOLATION && !own) {
      result->rejected++;
    } else {
      result->failed++;
    }
    // An error status copies nothing back, so only a success or warning may not report more.
    if (information > outputLength && (code & 3) == METHOD_BUFFERED && !NT_ERROR(status)) {
      NtViolation("request 0x%08X reported %lu bytes for a %lu-byte output", (unsigned)code, (unsigned long)information,
                  (unsigned long)outputLength);
    }
    NtRemoveUserRange(process, input);
    NtRemoveUserRange(process, output);
    free(input);
    free(output);
  }
  NtSetCurrentProcess(previous);
  NtDeleteProcess(process);
  if (files[UserMode]) {
    NtCloseFile(files[UserMode]);
  }
  NtCloseFile(files[KernelMode]);
  return STATUS_SUCCESS;
}
