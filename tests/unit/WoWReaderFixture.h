#pragma once
// A virtual game process laid out as the memory reader expects the 32-bit client: the three
// store instructions somewhere in its image, and the pointer chains from its base.
#include <cstdint>
#include <ostream>
#include <vector>

#include "settings/AppSettings.h"
#include "game/WoWReader.h"
#include "native/sim/SimConsole.h"
#include "native/sim/SimProcess.h"

namespace Korvalin::WoWInfoReader {
// How test failures name a state reading.
inline void PrintTo(Reading r, std::ostream* os) {
  *os << (r == Reading::Yes ? "Yes" : r == Reading::No ? "No" : "Unknown");
}
}  // namespace Korvalin::WoWInfoReader

namespace Korvalin::Testing {

namespace Sim = Native::Sim;

struct GameImage {
  static constexpr uint32_t Base = 0x00400000;
  static constexpr uint32_t Size = 0x00900000;  // covers both chain starts
  static constexpr uint32_t Heap = 0x30000000;

  // Where the variables live.
  static constexpr uint32_t GameStateVar = 0x00C6F3A8;
  static constexpr uint32_t AoeVar = 0x00C70000;
  static constexpr uint32_t MouselookVar = 0x00C70010;
  // Player chain objects; the walk chain branches off at Node3.
  static constexpr uint32_t Node1 = Heap + 0x1000, Node2 = Heap + 0x2000, Node3 = Heap + 0x3000;
  static constexpr uint32_t Node4 = Heap + 0x4000, Node5 = Heap + 0x5000;
  static constexpr uint32_t Walk4 = Heap + 0x6000, Walk5 = Heap + 0x7000;
  static constexpr uint32_t Login1 = Heap + 0x9000;
  static constexpr uint32_t Player = Node5 + 0x6EC;
  static constexpr uint32_t WalkVar = Walk5 + 0x254;
  static constexpr uint32_t LoginVar = Login1 + 0x2F3C;

  uint32_t pid = 0;

  static std::vector<uint8_t> GameStateCode(uint32_t var) {
    return {0x5F, 0xC7, 0x05, uint8_t(var), uint8_t(var >> 8), uint8_t(var >> 16), uint8_t(var >> 24), 1, 0, 0, 0,
            0x5E, 0x5D, 0xC3, 0x33, 0xF6, 0xE9, 0x10, 0x20, 0x30, 0x40, 0xCC, 0xCC, 0xCC};
  }
  static std::vector<uint8_t> AoeCode(uint32_t var) {
    return {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08, 0xA3, uint8_t(var), uint8_t(var >> 8), uint8_t(var >> 16),
            uint8_t(var >> 24), 0x5D, 0xC3, 0xCC, 0xCC, 0xCC, 0x55, 0x8B, 0xEC, 0x56, 0x57, 0x8B, 0x7D, 0x08};
  }
  static std::vector<uint8_t> MouselookCode(uint32_t var) {
    return {0x89, 0x0D, uint8_t(var), uint8_t(var >> 8), uint8_t(var >> 16), uint8_t(var >> 24), 0x89, 0x4D, 0xDC,
            0x89, 0x55, 0xE8, 0x75, 0x05, 0xB8, 1, 2, 3, 4, 0x8B, 0x4D, 0x08, 0x89, 0x45, 0xEC};
  }

  // Adds the process with its image; `patterns` false leaves out the store instructions.
  explicit GameImage(bool patterns = true, std::string name = "Wow") {
    Sim::VirtualProcess p;
    p.name = name;
    p.mainModule = "/games/wow/" + name + ".exe";
    p.window = 0x1234;
    p.moduleBase = Base;
    p.moduleSize = Size;
    pid = Sim::AddProcess(p);
    Sim::WriteMemory(pid, Base, std::vector<uint8_t>(Size, 0x90));
    Sim::WriteMemory(pid, Heap, std::vector<uint8_t>(0x10000, 0));
    Sim::WriteMemory(pid, 0x00C60000, std::vector<uint8_t>(0x20000, 0));
    if (patterns) {
      Sim::WriteMemory(pid, Base + 0x1000, GameStateCode(GameStateVar));
      Sim::WriteMemory(pid, Base + 0x2000, AoeCode(AoeVar));
      Sim::WriteMemory(pid, Base + 0x3000, MouselookCode(MouselookVar));
    }
    Sim::WriteU32(pid, Base + 0x8D87A8, Node1);
    Sim::WriteU32(pid, Node1 + 0x34, Node2);
    Sim::WriteU32(pid, Node2 + 0x24, Node3);
    Sim::WriteU32(pid, Node3 + 0x4DC, Node4);
    Sim::WriteU32(pid, Node4 + 0x3E8, Node5);
    Sim::WriteU32(pid, Node3 + 0x578, Walk4);
    Sim::WriteU32(pid, Walk4 + 0x4, Walk5);
    Sim::WriteU32(pid, Base + 0x879CE0, Login1);
  }

  void SetGameState(uint8_t v) const { Sim::WriteByte(pid, GameStateVar, v); }
  void SetLogged(uint8_t v) const { Sim::WriteByte(pid, LoginVar, v); }
  void SetAoe(uint8_t v) const { Sim::WriteByte(pid, AoeVar, v); }
  void SetMouselook(uint8_t v) const { Sim::WriteByte(pid, MouselookVar, v); }
  void SetWalk(uint8_t v) const { Sim::WriteByte(pid, WalkVar, v); }
  void SetHealth(int32_t current, int32_t maximum) const {
    Sim::WriteI32(pid, Player, current);
    Sim::WriteI32(pid, Player + 0xA28, maximum);
  }
};

// Resets the reader, the process list, memory reading and the console between tests.
inline void ResetGameWorld() {
  WoWInfoReader::WoWReader::Close();
  Sim::ResetProcesses();
  AppSettings::Default().SetEnableMemoryReading(true);
  Sim::TakeConsoleOutput();
}

}  // namespace Korvalin::Testing
