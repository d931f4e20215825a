#pragma once
// Test controls of the simulated named mutexes, message boxes and process starts.
#include <filesystem>
#include <string>
#include <vector>

namespace Korvalin::Native::Sim {

// A mutex held by another process (or, with accessDenied, by another user's session).
void HoldMutexElsewhere(const std::string& name, bool accessDenied = false);
bool MutexOwned(const std::string& name);  // owned by this (simulated) process
void ResetMutexes();

struct MessageBoxCall {
  std::string text;
  std::string caption;
  unsigned type = 0;
};
std::vector<MessageBoxCall> MessageBoxCalls();
void ResetMessageBoxes();

struct ProcessStartCall {
  std::filesystem::path program;
  std::string arguments;
  std::filesystem::path workingDirectory;  // empty: inherited
};
std::vector<ProcessStartCall> ProcessStarts();
// Programs whose start fails; by default a start fails only for an empty or missing path.
void ResetProcessStarts();

}  // namespace Korvalin::Native::Sim
