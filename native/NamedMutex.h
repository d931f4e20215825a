#pragma once
// Named system mutex family (CreateMutexW, WaitForSingleObject, ReleaseMutex, CloseHandle).
#include <memory>
#include <string>

namespace Korvalin::Native {

enum class MutexTake { Taken, HeldByOther };

class NamedMutex {
 public:
  virtual ~NamedMutex() = default;  // closes the handle
  // Waits for ownership with a time-out of 0.
  virtual MutexTake TryTake() = 0;
  // Gives up ownership; false when this thread does not own it.
  virtual bool Release() = 0;
};

// Opens the mutex of that name, creating it without ownership when it does not exist.
// Null when it cannot be opened; `accessDenied` tells whether that was a lock of another
// user's session, which counts as held by another instance.
std::unique_ptr<NamedMutex> OpenNamedMutex(const std::string& name, bool* accessDenied);

}  // namespace Korvalin::Native
