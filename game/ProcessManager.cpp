#include "game/ProcessManager.h"

#include <atomic>

namespace Korvalin::WorldOfWarcraft {

namespace {
std::atomic<std::shared_ptr<Native::Process>> g_gameProcess;
}

void ProcessManager::Start() {}
void ProcessManager::Stop() {}
void ProcessManager::SetGameProcess(std::shared_ptr<Native::Process> process) { g_gameProcess.store(std::move(process)); }
std::shared_ptr<Native::Process> ProcessManager::GameProcess() { return g_gameProcess.load(); }

}  // namespace Korvalin::WorldOfWarcraft
