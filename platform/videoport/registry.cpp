// Registry values under the adapter's key, handed to the miniport's callback in the kernel's form.
#include <string.h>

#include "videoport/vp_internal.h"

// Reads and writes registry values under an adapter's deviceKey on behalf of its miniport. For a
// read, VideoPortGetRegistryParameters packs the miniport's callback into a VpQuery, and the
// kernel's registry query calls deliver, which runs the callback and leaves its result there. A
// write goes straight to the registry with no callback.
struct VpQuery {
  PVOID extension;
  PMINIPORT_GET_REGISTRY_ROUTINE routine;
  PVOID context;
  VP_STATUS result;
};

static NTSTATUS NTAPI deliver(PWSTR name, ULONG type, PVOID data, ULONG length, PVOID context, PVOID entryContext) {
  VpQuery *query = (VpQuery *)context;
  // The callback's code is kept in the query and success is returned to the kernel, so a miniport
  // error is not mistaken for a registry failure.
  query->result = query->routine(query->extension, query->context, name, data, length);
  return STATUS_SUCCESS;
}

VIDEOPORT_API VP_STATUS NTAPI VideoPortGetRegistryParameters(PVOID HwDeviceExtension, PWSTR ParameterName,
                                                             UCHAR IsParameterFileName,
                                                             PMINIPORT_GET_REGISTRY_ROUTINE GetRegistryRoutine, PVOID Context) {
  VpAdapter *adapter = VpAdapterOf(HwDeviceExtension);
  if (!adapter || !ParameterName || !GetRegistryRoutine) {
    return ERROR_INVALID_PARAMETER;
  }
  VpQuery query = {HwDeviceExtension, GetRegistryRoutine, Context, ERROR_INVALID_PARAMETER};
  // The second, all-zero entry ends the table.
  RTL_QUERY_REGISTRY_TABLE table[2] = {};
  table[0].QueryRoutine = deliver;
  // REQUIRED makes a missing value fail the query. NOEXPAND passes the stored data on whole, so a
  // multi-string value arrives in one callback, not one per string.
  table[0].Flags = RTL_QUERY_REGISTRY_REQUIRED | RTL_QUERY_REGISTRY_NOEXPAND;
  table[0].Name = ParameterName;
  std::vector<WCHAR> key = NtWiden(adapter->deviceKey);
  NTSTATUS status = RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE, key.data(), table, &query, nullptr);
  // A missing value is the miniport's "not there": ERROR_INVALID_PARAMETER, the callback not run.
  return NT_SUCCESS(status) ? query.result : ERROR_INVALID_PARAMETER;
}

VIDEOPORT_API VP_STATUS NTAPI VideoPortSetRegistryParameters(PVOID HwDeviceExtension, PWSTR ValueName, PVOID ValueData,
                                                             ULONG ValueLength) {
  VpAdapter *adapter = VpAdapterOf(HwDeviceExtension);
  if (!adapter || !ValueName) {
    return ERROR_INVALID_PARAMETER;
  }
  std::vector<WCHAR> key = NtWiden(adapter->deviceKey);
  // The value is stored as REG_BINARY whatever it holds, so a string written here does not come
  // back typed as a string.
  NTSTATUS status = RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, key.data(), ValueName, REG_BINARY, ValueData, ValueLength);
  return NT_SUCCESS(status) ? NO_ERROR : ERROR_INVALID_PARAMETER;
}
