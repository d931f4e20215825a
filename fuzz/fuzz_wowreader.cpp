// Any bytes as the memory of a running game: the same bytes form its image (where the byte
// patterns are searched), the memory at the pointer chains' starts and the low addresses
// that garbage pointers lead to. Attaching, every state read and the health chain never
// crash, whatever the chains point at.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "settings/AppSettings.h"
#include "game/WoWReader.h"
#include "native/ProcessList.h"
#include "native/sim/SimConsole.h"
#include "native/sim/SimProcess.h"

namespace {
namespace Sim = Korvalin::Native::Sim;
using Korvalin::WoWInfoReader::WoWReader;
constexpr uint32_t kBase = 0x00400000;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool settings = [] {
    Korvalin::AppSettings::Default().SetEnableMemoryReading(true);
    return true;
  }();
  (void)settings;
  const std::vector<uint8_t> memory(data, data + size);
  Sim::ResetProcesses();
  Sim::VirtualProcess game;
  game.name = "Wow";
  game.moduleBase = kBase;
  game.moduleSize = static_cast<uint32_t>(memory.size());
  const uint32_t pid = Sim::AddProcess(game);
  if (!memory.empty()) {
    Sim::WriteMemory(pid, 0x1000, memory);
    Sim::WriteMemory(pid, kBase, memory);
    Sim::WriteMemory(pid, kBase + WoWReader::PlayerChainStart, memory);
    Sim::WriteMemory(pid, kBase + WoWReader::LoginChainStart, memory);
  }
  WoWReader::Open(Korvalin::Native::OpenProcessById(pid));
  WoWReader::GameState();
  WoWReader::LoggedState();
  WoWReader::MouselookState();
  WoWReader::AoeState();
  WoWReader::MovementState();
  WoWReader::PlayerHealth();
  WoWReader::PlayerBaseAddress();
  WoWReader::WalkStateAddress();
  WoWReader::LoginStateAddress();
  WoWReader::Close();
  Sim::ResetProcesses();
  Sim::TakeConsoleOutput();  // the reader's log lines, which would pile up
  return 0;
}
