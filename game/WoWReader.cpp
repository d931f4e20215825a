#include "game/WoWReader.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "settings/AppSettings.h"
#include "settings/Log.h"
#include "game/OffsetPattern.h"
#include "game/SigScan.h"
#include "native/Memory.h"
#include "native/ProcessList.h"

namespace Korvalin::WoWInfoReader {

namespace {

struct ReaderState {
  // Guards `memory` and `process`: reads hold it shared, Open's publish and Close exclusive.
  std::shared_mutex handleLock;
  std::unique_ptr<Native::ProcessMemory> memory;
  std::shared_ptr<Native::Process> process;
  // Mirrors whether a handle is set, so HoldsProcess and IsAttached need no lock; queries call
  // IsAttached while already holding it.
  std::atomic<bool> holds{false};

  std::atomic<uint32_t> gameStateAddress{0};
  std::atomic<uint32_t> aoeStateAddress{0};
  std::atomic<uint32_t> mouselookStateAddress{0};
  // The chain addresses are rewritten by queries that hold the lock only shared, possibly several
  // at once, so they must be atomic.
  std::atomic<uint32_t> playerBaseAddress{0};
  std::atomic<uint32_t> walkStateAddress{0};
  std::atomic<uint32_t> loginStateAddress{0};
  std::atomic<bool> offsetsLoaded{false};
  // Close leaves these two alone, so re-attaching to a game in the same state logs no change.
  std::atomic<uint8_t> lastGameState{0};
  std::atomic<uint8_t> lastLoggedState{0};

  // The last failed offset scan that was logged, and of which process: the watcher tries
  // again on every pass, and a game that does not match would fill the log.
  std::mutex scanLogLock;
  std::string lastScanFailure;
  uint32_t lastScanFailurePid = 0;
};

ReaderState& S() {
  static ReaderState state;
  return state;
}

// The memory handle of the current attach; only valid while the caller holds handleLock.
Native::ProcessMemory* Memory() { return S().memory.get(); }

// One value of the game's memory; none when the read fails (no handle, an ended game, an
// unmapped address).
std::optional<uint8_t> ReadByte(uint32_t address) {
  uint8_t value = 0;
  Native::ProcessMemory* m = Memory();
  if (!m || !m->Read(address, &value, 1)) return std::nullopt;
  return value;
}

// Assembles the bytes in little-endian order: 78 56 34 12 gives 0x12345678. Widening to unsigned
// before the shifts keeps a top byte of 0x80 or more from overflowing a signed int.
std::optional<int32_t> ReadI32(uint32_t address) {
  uint8_t b[4] = {};
  Native::ProcessMemory* m = Memory();
  if (!m || !m->Read(address, b, 4)) return std::nullopt;
  return static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24);
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(value));
  return text;
}

std::string Message(const std::exception& e) { return e.what(); }

// Call with handleLock held shared: Close then cannot drop the handle between this check and the
// read that follows.
bool Detached() { return !WoWReader::IsAttached() || !S().offsetsLoaded.load(); }

// Walks one chain from the attached process's current base and stores the end; a failing
// module query keeps the previous address.
template <size_t N>
void UpdatePointer(std::atomic<uint32_t>& target, uint32_t start, const std::array<uint32_t, N>& steps) {
  try {
    const auto process = S().process;
    if (!process) throw std::runtime_error("No process is attached.");
    const uint32_t base = process->MainModuleBase();
    // The last step is added but not read through. For the login chain, a value of 0x10000000 at
    // base + 0x879CE0 stores 0x10002F3C, the address of the state byte rather than its content.
    target.store(WoWReader::ReadPointer(base + start, steps));
  } catch (const std::exception& e) {
    Log::WriteLine("Pointer update failed: {0}", {Message(e)});
  }
}

void UpdatePlayerBasePointer() { UpdatePointer(S().playerBaseAddress, WoWReader::PlayerChainStart, WoWReader::PlayerChain); }
void UpdateWalkStatePointer() { UpdatePointer(S().walkStateAddress, WoWReader::WalkChainStart, WoWReader::WalkChain); }
void UpdateLoggedStatePointer() { UpdatePointer(S().loginStateAddress, WoWReader::LoginChainStart, WoWReader::LoginChain); }

// Lowers offsetsLoaded before zeroing the addresses, so a query that starts in between reports
// unknown instead of reading address 0.
void Clear() {
  S().offsetsLoaded.store(false);
  S().gameStateAddress.store(0);
  S().aoeStateAddress.store(0);
  S().mouselookStateAddress.store(0);
  S().playerBaseAddress.store(0);
  S().walkStateAddress.store(0);
}

// Logs unexpected and changed values of a state byte (game state, login state), each once
// per change of the byte: the states are read on every 5 ms mapper pass.
bool StateFlag(uint8_t value, std::atomic<uint8_t>& last, const char* name) {
  // The exchange is one atomic step, so when several threads see the same change only one logs it.
  // From 0, a byte of 2 logs both lines and counts as true; a second 2 logs nothing.
  if (last.exchange(value) != value) {
    if (value != 0 && value != 1) Log::WriteLine(std::string(name) + " unexpected value: {0}", {std::to_string(value)});
    Log::WriteLine(std::string(name) + " changed: {0}", {std::to_string(value)});
  }
  return value != 0;
}

// Reads the four bytes at the match plus the pattern's Offset, so the result is the address
// embedded in the matched code, not the place of the match. A match of 0 means not found and
// throws, which ends the scan in LoadOffsets.
uint32_t FindOperand(SigScan& scan, const OffsetPattern& pattern, const char* name) {
  const uint32_t match = scan.FindPattern(pattern.Pattern, 0);
  if (match == 0) throw std::runtime_error(std::string("Unable to match pattern for ") + name);
  return static_cast<uint32_t>(ReadI32(match + static_cast<uint32_t>(pattern.Offset)).value_or(0));
}

// Runs with handleLock held shared by the caller.
void LoadOffsets(const std::shared_ptr<Native::Process>& process) {
  // Errors of the process object itself leave Open.
  SigScan scan(process, Memory(), process->MainModuleBase(), process->MainModuleSize());
  try {
    S().gameStateAddress.store(FindOperand(scan, OffsetPattern::GameStatePattern, "GameState"));
    S().aoeStateAddress.store(FindOperand(scan, OffsetPattern::AoePattern, "AoeState"));
    S().mouselookStateAddress.store(FindOperand(scan, OffsetPattern::MouselookPattern, "MouselookState"));
    UpdatePlayerBasePointer();
    UpdateWalkStatePointer();
    UpdateLoggedStatePointer();
    S().offsetsLoaded.store(true);
    {
      std::lock_guard guard(S().scanLogLock);
      S().lastScanFailure.clear();
    }
    Log::WriteLine(
        "Offset scan was successful!\n"
        "GameState:      {0}\n"
        "AoeState:       {1}\n"
        "MouselookState: {2}\n"
        "WalkState:      {3}\n"
        "PlayerBase:     {4}\n"
        "LoginState:     {5}\n",
        {Hex(S().gameStateAddress), Hex(S().aoeStateAddress), Hex(S().mouselookStateAddress), Hex(S().walkStateAddress),
         Hex(S().playerBaseAddress), Hex(S().loginStateAddress)});
  } catch (const std::exception& e) {
    // Once per change: another failure, another process, or a failure after a success.
    const std::string message = Message(e);
    std::lock_guard guard(S().scanLogLock);
    if (message != S().lastScanFailure || process->Id() != S().lastScanFailurePid) {
      S().lastScanFailure = message;
      S().lastScanFailurePid = process->Id();
      Log::WriteLine("Offset scan failed: {0}", {message});
    }
  }
}

}  // namespace

uint32_t WoWReader::ReadU32(uint32_t address) { return static_cast<uint32_t>(ReadI32(address).value_or(0)); }

void WoWReader::Open(std::shared_ptr<Native::Process> process) {
  // Close raises AttachedChanged itself, so replacing one game by another raises it twice. Open
  // with a null process while one is held amounts to a Close.
  if (HoldsProcess()) Close();
  if (!process) return;

  // The reader serves the 32-bit client only: the game must run under the same emulation
  // layer as this program. An unanswered query counts as not qualifying.
  const std::optional<bool> game = process->IsWow64();
  const std::optional<bool> self = Native::CurrentProcessIsWow64();
  if (!game || !self || *game != *self) {
    Log::WriteLine("Unable to open process for memory reading. the process is not a 32 bit process.");
    return;
  }
  // Opened before the lock is taken, so a failure publishes nothing and readers are not held up by
  // the call.
  auto memory = Native::OpenProcessMemory(process->Id());
  if (!memory) {
    Log::WriteLine("Unable to open process for memory reading. an unknown error occurred.");
    return;
  }
  {
    std::unique_lock lock(S().handleLock);
    S().process = process;
    S().memory = std::move(memory);
    S().holds.store(true);
  }
  {
    // A shared_mutex cannot be downgraded, so the exclusive lock is released and a shared one
    // taken. The scan then runs beside other readers, which still find offsetsLoaded false.
    std::shared_lock lock(S().handleLock);
    LoadOffsets(process);
  }
  // Also raised when the scan failed, so handlers should ask IsAttached rather than assume
  // success.
  AttachedChanged().Raise();
}

void WoWReader::Close() {
  Clear();
  std::unique_lock lock(S().handleLock);  // waits for reads in progress
  S().memory.reset();
  S().process.reset();
  S().holds.store(false);
  // Released before the event: a handler that queries the reader on this thread would otherwise
  // lock handleLock a second time and deadlock.
  lock.unlock();
  AttachedChanged().Raise();
}

Event<>& WoWReader::AttachedChanged() {
  static Event<> event;
  return event;
}

bool WoWReader::IsAttached() {
  // Turning the setting off makes queries report unknown at once, but the handle stays held until
  // Close.
  return AppSettings::Default().EnableMemoryReading() && S().holds.load() && S().offsetsLoaded.load();
}

bool WoWReader::HoldsProcess() { return S().holds.load(); }

std::shared_ptr<Native::Process> WoWReader::AttachedProcess() {
  std::shared_lock lock(S().handleLock);
  // The returned copy shares ownership, so the process object outlives a Close that happens while
  // the caller uses it.
  return S().process;
}

Reading WoWReader::GameState() {
  std::shared_lock lock(S().handleLock);
  if (Detached()) return Reading::Unknown;
  try {
    const auto byte = ReadByte(S().gameStateAddress);
    if (!byte) return Reading::Unknown;
    return ReadingOf(StateFlag(*byte, S().lastGameState, "GameState"));
  } catch (const std::exception& e) {
    Log::WriteLine("{0}", {Message(e)});
    return Reading::Unknown;
  }
}

Reading WoWReader::LoggedState() {
  std::shared_lock lock(S().handleLock);
  if (Detached()) return Reading::Unknown;
  try {
    // Walks the chain on each call, since the game may move the objects along it; the scanned
    // addresses are used as they were found.
    UpdateLoggedStatePointer();
    const auto byte = ReadByte(S().loginStateAddress);
    if (!byte) return Reading::Unknown;
    return ReadingOf(StateFlag(*byte, S().lastLoggedState, "LoggedState"));
  } catch (const std::exception& e) {
    Log::WriteLine("{0}", {Message(e)});
    return Reading::Unknown;
  }
}

Reading WoWReader::MouselookState() {
  std::shared_lock lock(S().handleLock);
  if (Detached()) return Reading::Unknown;
  const auto byte = ReadByte(S().mouselookStateAddress);
  // Only 1 means active; any other byte that was read is No, unlike StateFlag, where every nonzero
  // byte is true.
  return byte ? ReadingOf(*byte == 1) : Reading::Unknown;
}

Reading WoWReader::AoeState() {
  std::shared_lock lock(S().handleLock);
  if (Detached()) return Reading::Unknown;
  const auto byte = ReadByte(S().aoeStateAddress);
  // Only 2 counts as waiting for a target, so a byte of 1 is No.
  return byte ? ReadingOf(*byte == 2) : Reading::Unknown;
}

int32_t WoWReader::MovementState() {
  std::shared_lock lock(S().handleLock);
  if (Detached()) return 0;
  try {
    UpdateWalkStatePointer();
    // A failed read gives 0, the same as running, so callers that must tell them apart need to
    // check IsAttached or another query.
    return ReadByte(S().walkStateAddress).value_or(0);
  } catch (const std::exception& e) {
    Log::WriteLine("{0}", {Message(e)});
    return 0;
  }
}

std::optional<std::pair<int64_t, int64_t>> WoWReader::PlayerHealth() {
  std::shared_lock lock(S().handleLock);
  if (Detached()) return std::nullopt;
  try {
    UpdatePlayerBasePointer();
    const uint32_t player = S().playerBaseAddress;
    // The chain ends on the current health itself, and the maximum lies MaxHealthOffset (0xA28)
    // bytes after it. These are two separate reads, so the game may change one value in between.
    const auto current = ReadI32(player);
    const auto maximum = ReadI32(player + MaxHealthOffset);
    if (!current || !maximum) return std::nullopt;  // not known: never a health of 0
    return std::pair<int64_t, int64_t>{*current, *maximum};
  } catch (const std::exception& e) {
    Log::WriteLine("{0}", {Message(e)});
    return std::nullopt;
  }
}

// These getters take no lock. A chain address dates from the last walk that stored it, and may be
// outdated by the time it is used.
uint32_t WoWReader::GameStateAddress() { return S().gameStateAddress; }
uint32_t WoWReader::AoeStateAddress() { return S().aoeStateAddress; }
uint32_t WoWReader::MouselookStateAddress() { return S().mouselookStateAddress; }
uint32_t WoWReader::PlayerBaseAddress() { return S().playerBaseAddress; }
uint32_t WoWReader::WalkStateAddress() { return S().walkStateAddress; }
uint32_t WoWReader::LoginStateAddress() { return S().loginStateAddress; }
bool WoWReader::OffsetsLoaded() { return S().offsetsLoaded; }

}  // namespace Korvalin::WoWInfoReader
