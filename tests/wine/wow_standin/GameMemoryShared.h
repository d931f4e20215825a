#pragma once
// The shared-memory block through which a test sets the game values that the stand-in game
// keeps in its memory, where Korvalin's memory reader finds them. The test creates the
// mapping before it starts the stand-in; without it the stand-in keeps its defaults.
#include <windows.h>

#include <cstdint>

namespace KorvalinWowStandin {

inline constexpr wchar_t kMappingName[] = L"Local\\KorvalinWowStandinMemory";
inline constexpr uint32_t kMagic = 0x4B57534D;  // "KWSM"

struct GameValues {
  uint32_t magic;
  volatile LONG gameState;  // 1 in the game world
  volatile LONG loggedIn;   // 1 once logged in
  volatile LONG mouselook;  // 1 while mouselook is on
  volatile LONG aoeState;   // 2 while an area spell waits for its target
  volatile LONG walking;    // 0 running, 1 walking
  volatile LONG health;
  volatile LONG maxHealth;
  volatile LONG laidOut;    // set by the stand-in once its image carries the values
};

}  // namespace KorvalinWowStandin
