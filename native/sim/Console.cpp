/*
 * Simulates the console in memory, so that code which prints, reads lines and installs a control
 * handler can be tested. The plain functions and the Sim ones share one locked state: Sim sets the
 * next input line, takes the collected output and reads the counters.
 */
#include <mutex>
#include <utility>

#include "native/sim/SimConsole.h"

namespace Korvalin::Native {

namespace {
struct SimConsole {
  std::mutex lock;
  std::string output;
  std::string input;
  bool allocated = false;
  int reads = 0;
  ConsoleControlHandler handler;
};
SimConsole& State() {
  static SimConsole state;
  return state;
}
}  // namespace

// True for the first call, false for later ones until ResetConsole.
bool AllocConsole() {
  std::lock_guard guard(State().lock);
  const bool created = !State().allocated;
  State().allocated = true;
  return created;
}

void ConsoleWrite(std::string_view utf8) {
  std::lock_guard guard(State().lock);
  State().output.append(utf8);
}

std::string ConsoleReadLine() {
  std::lock_guard guard(State().lock);
  ++State().reads;
  // A line is read once; the next read gives an empty string until SetConsoleInput sets another.
  return std::exchange(State().input, {});
}

bool SetConsoleCtrlHandler(ConsoleControlHandler handler) {
  std::lock_guard guard(State().lock);
  State().handler = std::move(handler);
  return true;
}

namespace Sim {
std::string TakeConsoleOutput() {
  std::lock_guard guard(State().lock);
  return std::exchange(State().output, {});
}
void SetConsoleInput(std::string line) {
  std::lock_guard guard(State().lock);
  State().input = std::move(line);
}
bool ConsoleAllocated() {
  std::lock_guard guard(State().lock);
  return State().allocated;
}
int ConsoleReadCount() {
  std::lock_guard guard(State().lock);
  return State().reads;
}
// Returns a copy, so the caller runs the handler after the lock is released.
ConsoleControlHandler InstalledConsoleHandler() {
  std::lock_guard guard(State().lock);
  return State().handler;
}
void ResetConsole() {
  std::lock_guard guard(State().lock);
  State() .output.clear();
  State().input.clear();
  State().allocated = false;
  State().reads = 0;
  State().handler = nullptr;
}
}  // namespace Sim

}  // namespace Korvalin::Native
