// Kernel objects behind HANDLE values. Every kind of object (mutexes, sections, tokens, devices)
// starts with a KernelObject, so that each process's one handle table serves CloseHandle and
// WaitForSingleObject for all of them, and named objects of every kind share one name space, as
// they do on NT. A process reaches another's object only by its name, through a handle of its own.
#pragma once

#include "win32/process.h"
#include "win32/win32.h"

struct KernelObject;

struct KernelObjectOps {
  const char *kind;
  // Called once the last handle and the last temporary reference are gone.
  void (*destroy)(KernelObject *object);
  // WaitForSingleObject; null when the object cannot be waited on.
  DWORD (*wait)(KernelObject *object, DWORD milliseconds);
};

struct KernelObject {
  const KernelObjectOps *ops;
  LONG references;   // handles plus temporary references taken by KernelHandleGet
  char *name;        // null for unnamed objects; owned by the object
};

// Prepares a freshly allocated, unnamed object holding one reference.
void KernelObjectInit(KernelObject *object, const KernelObjectOps *ops);

// Gives a fresh object a name, unless an object of that name exists already: then that one is
// returned with a reference taken, and the caller disposes of its fresh object (ops->destroy) and
// reports ERROR_ALREADY_EXISTS or ERROR_INVALID_HANDLE (another kind) as NT does. One step under
// the table lock, so two threads creating one name end up with one object. Null with
// ERROR_NOT_ENOUGH_MEMORY when the name cannot be copied.
KernelObject *KernelObjectPublish(KernelObject *object, LPCSTR name);

// Creates a handle for a fresh object, published under name when one is given. When the name is
// taken, the fresh object is destroyed and the existing one is handed out with
// ERROR_ALREADY_EXISTS, unless it is of another kind (ERROR_INVALID_HANDLE, null). Sets the last
// error to ERROR_SUCCESS after a fresh creation, as callers test it after success.
HANDLE KernelObjectCreateNamed(KernelObject *fresh, LPCSTR name);

// Finds a named object and takes a reference on it; null when no object has that name.
KernelObject *KernelObjectFind(LPCSTR name);

// Drops one reference; the last one removes the name and destroys the object.
void KernelObjectRelease(KernelObject *object);

// Gives the caller's reference to a new handle in the calling thread's process's table; null, the
// reference dropped, with ERROR_INVALID_HANDLE once that process has ended.
HANDLE KernelHandleCreate(KernelObject *object);

// Closes every handle of an ending process, as NT's rundown does.
void KernelCloseProcessHandles(KvProcess *process);

// Looks a handle of the current process up and takes a temporary reference (release it with
// KernelObjectRelease), so that a concurrent CloseHandle cannot free the object under the caller.
// With ops non-null only objects of that kind are returned. Sets ERROR_INVALID_HANDLE and returns
// null otherwise.
KernelObject *KernelHandleGet(HANDLE handle, const KernelObjectOps *ops);
