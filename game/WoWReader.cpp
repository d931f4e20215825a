#include "game/WoWReader.h"

namespace Korvalin::WoWInfoReader {

void WoWReader::Open(std::shared_ptr<Native::Process>) {}
void WoWReader::Close() {}
bool WoWReader::IsAttached() { return false; }
bool WoWReader::GameState() { return false; }
bool WoWReader::LoggedState() { return false; }
bool WoWReader::MouselookState() { return false; }
bool WoWReader::AoeState() { return false; }
int32_t WoWReader::MovementState() { return 0; }
std::optional<std::pair<int64_t, int64_t>> WoWReader::PlayerHealth() { return std::nullopt; }

}  // namespace Korvalin::WoWInfoReader
