/*
 * Decides whether this process may run beside others by trying to own a named mutex. Take puts an
 * owned mutex into the caller's slot, which must live as long as the exclusion is needed, and
 * Release empties it.
 */
#include "app/SingleInstance.h"

#include <algorithm>

#include "settings/Log.h"

namespace Korvalin {

std::string SingleInstance::MutexName() { return "Global\\" + std::string(LockGuid); }

SingleInstance::Result SingleInstance::Take(const std::vector<std::string>& args,
                                            std::unique_ptr<Native::NamedMutex>& slot) {
  if (std::find(args.begin(), args.end(), "--ignore-mutex") != args.end()) return Result::Bypassed;
  bool accessDenied = false;
  auto mutex = Native::OpenNamedMutex(MutexName(), &accessDenied);
  if (!mutex) {
    if (accessDenied) return Result::HeldByOther;
    // The lock cannot be opened at all: running unguarded beats refusing to run.
    Log::WriteLine("The single-instance lock could not be opened; starting without it.");
    // Taken with an empty slot: callers cannot tell from the result that no lock is held.
    return Result::Taken;
  }
  if (mutex->TryTake() == Native::MutexTake::HeldByOther) return Result::HeldByOther;
  slot = std::move(mutex);
  return Result::Taken;
}

void SingleInstance::Release(std::unique_ptr<Native::NamedMutex>& slot) noexcept {
  try {
    if (slot) slot->Release();
  } catch (...) {
  }
  slot.reset();
}

}  // namespace Korvalin
