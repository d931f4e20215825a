#include "game/OffsetPattern.h"

namespace Korvalin::WoWInfoReader {

// mov dword ptr [GameState], imm32 inside the world-entry routine.
const OffsetPattern OffsetPattern::GameStatePattern{"5FC7 05 ???????? ????????5E5DC333 F6E9 ????????CCCCCC", 3};
// mov [AoeState], eax in the area-target setter.
const OffsetPattern OffsetPattern::AoePattern{"558B EC8B 45 08A3 ????????5DC3CCCCCC558B EC56578B 7D 08", 7};
// mov [MouselookState], ecx in the mouselook toggle.
const OffsetPattern OffsetPattern::MouselookPattern{"89 0D ????????89 4D DC89 55 E875 05B8 ????????8B 4D 0889 45 EC", 2};

}  // namespace Korvalin::WoWInfoReader
