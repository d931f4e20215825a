/*
 * Records each address to open and returns true, or records nothing and returns false while the
 * failure switch is on; one mutex guards both.
 */
#include <mutex>
#include <utility>

#include "native/sim/SimShell.h"

namespace Korvalin::Native {

namespace {
struct SimShell {
  std::mutex lock;
  std::vector<std::string> opened;
  bool fails = false;
};
SimShell& State() {
  static SimShell state;
  return state;
}
}  // namespace

bool OpenWebPage(std::string_view url) {
  std::lock_guard guard(State().lock);
  if (State().fails) return false;
  State().opened.emplace_back(url);
  return true;
}

namespace Sim {

std::vector<std::string> TakeOpenedWebPages() {
  std::lock_guard guard(State().lock);
  // Hands over the list and leaves it empty under one lock, so no entry is returned twice.
  return std::exchange(State().opened, {});
}

void SetShellFails(bool fails) {
  std::lock_guard guard(State().lock);
  State().fails = fails;
}

void ResetShell() {
  std::lock_guard guard(State().lock);
  State().opened.clear();
  State().fails = false;
}

}  // namespace Sim
}  // namespace Korvalin::Native
