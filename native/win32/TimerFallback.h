#pragma once
// Test control of the Windows timing layer: waits use the fallback of systems without
// high-resolution waitable timers (a 1 ms timer resolution and millisecond waits).
namespace Korvalin::Native::Win32 {

void ForceFallbackTimers(bool on);

}  // namespace Korvalin::Native::Win32
