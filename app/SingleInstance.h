#pragma once
// The single-instance lock: a system-wide named mutex that both modes take before they start
// any service, so only one instance drives the pads and the game on the whole machine.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "native/NamedMutex.h"

namespace Korvalin {

class SingleInstance {
 public:
  // Fixed for every version and both modes, so any two instances exclude each other.
  static constexpr std::string_view LockGuid = "5d2f8c71-3b9e-4a06-9f4d-c18e27a6b0e3";
  static constexpr std::string_view AlreadyRunningText = "Another instance of Tallyrig is already open";
  static constexpr std::string_view AlreadyRunningCaption = "Already running";

  // "Global\" + the GUID: seen by the processes of every logged-on user.
  static std::string MutexName();

  enum class Result { Taken, HeldByOther, Bypassed };

  // With "--ignore-mutex" among the arguments nothing is opened (Bypassed). Otherwise opens
  // or creates the mutex and tries to own it without waiting; the lock is kept in `slot`.
  // A lock another user's session holds (access denied) counts as held by another instance;
  // a lock whose owner ended without releasing it is ours now.
  static Result Take(const std::vector<std::string>& args, std::unique_ptr<Native::NamedMutex>& slot);

  // Gives up ownership and closes the lock; failures are ignored (the lock goes with the
  // process in the end).
  static void Release(std::unique_ptr<Native::NamedMutex>& slot) noexcept;
};

}  // namespace Korvalin
