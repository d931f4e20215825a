// The stand-in game's memory as the 32-bit client lays it out for Korvalin's memory reader:
// the three store instructions whose address operands name the game-state, area-target and
// mouselook variables, and the pointer chains from the image base to the player's health,
// the movement mode and the login state. A thread copies the values a test sets in shared
// memory into those variables every 5 ms.
//
// Linked into the stand-in beside its window code; it starts with the program (a static
// object) and stops and joins its thread when the program ends.
#include <windows.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "GameMemoryShared.h"

// External linkage keeps the otherwise unread arrays, and the stores into them, in the image.
unsigned char g_standinGameStateCode[24] = {0x5F, 0xC7, 0x05, 0, 0, 0, 0, 1, 0, 0, 0, 0x5E,
                                            0x5D, 0xC3, 0x33, 0xF6, 0xE9, 1, 2, 3, 4, 0xCC, 0xCC, 0xCC};
unsigned char g_standinAoeCode[24] = {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08, 0xA3, 0, 0, 0, 0, 0x5D,
                                      0xC3, 0xCC, 0xCC, 0xCC, 0x55, 0x8B, 0xEC, 0x56, 0x57, 0x8B, 0x7D, 0x08};
unsigned char g_standinMouselookCode[25] = {0x89, 0x0D, 0, 0, 0, 0, 0x89, 0x4D, 0xDC, 0x89, 0x55, 0xE8, 0x75,
                                            0x05, 0xB8, 1, 2, 3, 4, 0x8B, 0x4D, 0x08, 0x89, 0x45, 0xEC};
// Stretches the image over both chain starts (base + 879CE0 and base + 8D87A8).
unsigned char g_standinImage[0x00A00000];

struct StandinPlayer {
  volatile int32_t health;
  unsigned char gap[0xA28 - 4];
  volatile int32_t maxHealth;
};
volatile uint8_t g_standinGameState, g_standinAoe, g_standinMouselook, g_standinWalk, g_standinLogged;
StandinPlayer g_standinPlayer;
uint32_t g_standinNodes[3][0x600];
uint32_t g_standinWalkNode[0x10];

namespace {

uint32_t Address(const volatile void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
void Put(uint32_t address, uint32_t value) {
  std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(address)), &value, 4);
}

void LayOut() {
  auto operand = [](unsigned char* code, int at, const volatile void* var) {
    const uint32_t a = Address(var);
    std::memcpy(code + at, &a, 4);
  };
  operand(g_standinGameStateCode, 3, &g_standinGameState);
  operand(g_standinAoeCode, 7, &g_standinAoe);
  operand(g_standinMouselookCode, 2, &g_standinMouselook);
  const uint32_t base = Address(GetModuleHandleW(nullptr));
  // Player: base+8D87A8 -> +34 -> +24 -> +4DC -> +3E8 -> +6EC; walk branches off after +24.
  Put(base + 0x8D87A8, Address(g_standinNodes[0]));
  Put(Address(g_standinNodes[0]) + 0x34, Address(g_standinNodes[1]));
  Put(Address(g_standinNodes[1]) + 0x24, Address(g_standinNodes[2]));
  Put(Address(g_standinNodes[2]) + 0x4DC, Address(g_standinNodes[0]) + 0x800);  // a fourth node inside node 0
  Put(Address(g_standinNodes[0]) + 0x800 + 0x3E8, Address(&g_standinPlayer) - 0x6EC);
  Put(Address(g_standinNodes[2]) + 0x578, Address(g_standinWalkNode));
  Put(Address(g_standinWalkNode) + 0x4, Address(&g_standinWalk) - 0x254);
  Put(base + 0x879CE0, Address(&g_standinLogged) - 0x2F3C);
  g_standinPlayer.health = 0;
  g_standinPlayer.maxHealth = 0;
}

class GameMemory {
 public:
  GameMemory() {
    LayOut();
    mapping_ = OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, KorvalinWowStandin::kMappingName);
    if (mapping_) values_ = static_cast<KorvalinWowStandin::GameValues*>(MapViewOfFile(mapping_, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0));
    if (values_ && values_->magic == KorvalinWowStandin::kMagic) thread_ = std::thread([this] { Run(); });
  }
  ~GameMemory() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (values_) UnmapViewOfFile(values_);
    if (mapping_) CloseHandle(mapping_);
  }

 private:
  void Run() {
    while (!stop_) {
      g_standinGameState = static_cast<uint8_t>(values_->gameState);
      g_standinLogged = static_cast<uint8_t>(values_->loggedIn);
      g_standinMouselook = static_cast<uint8_t>(values_->mouselook);
      g_standinAoe = static_cast<uint8_t>(values_->aoeState);
      g_standinWalk = static_cast<uint8_t>(values_->walking);
      g_standinPlayer.health = values_->health;
      g_standinPlayer.maxHealth = values_->maxHealth;
      InterlockedExchange(&values_->laidOut, 1);
      Sleep(5);
    }
  }

  HANDLE mapping_ = nullptr;
  KorvalinWowStandin::GameValues* values_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

GameMemory g_gameMemory;

}  // namespace
