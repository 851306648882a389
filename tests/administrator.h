// A test that changes the machine's registry through the registry calls does it as setup does, as
// an administrator: the emulated user is a plain one (the Users group) otherwise, and writes under
// HKEY_LOCAL_MACHINE need the Administrators group.
#pragma once

#include <functional>

#include "win32/security.h"

// Runs step with the Administrators group in the process token, then gives the plain user back.
inline void AsAdministrator(const std::function<void()> &step) {
  const DWORD enabled = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;
  const KvTokenGroup admin[] = {KvAdministratorsGroup(enabled), KvUsersGroup(enabled)};
  KvSecuritySetGroups(FALSE, admin, 2);
  step();
  const KvTokenGroup user[] = {KvUsersGroup(enabled)};
  KvSecuritySetGroups(FALSE, user, 1);
}
