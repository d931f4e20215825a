// The pattern scan over a client-sized image: the reader runs it once per attach, on the
// watcher's thread, for each of its three patterns.
#include <benchmark/benchmark.h>

#include "game/OffsetPattern.h"
#include "game/SigScan.h"
#include "native/Memory.h"
#include "native/ProcessList.h"
#include "native/sim/SimProcess.h"

namespace {

using namespace Korvalin;

void BM_FindPatternInClientImage(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0)) << 20;
  constexpr uint32_t base = 0x00400000;
  Native::Sim::ResetProcesses();
  Native::Sim::VirtualProcess p;
  p.name = "Wow";
  p.moduleBase = base;
  p.moduleSize = size;
  const uint32_t pid = Native::Sim::AddProcess(p);
  // Code-like filler with many near misses of the first pattern byte; the match sits at the end.
  std::vector<uint8_t> image(size);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 131 + (i >> 7));
  const std::vector<uint8_t> code = {0x89, 0x0D, 1, 2, 3, 4, 0x89, 0x4D, 0xDC, 0x89, 0x55, 0xE8, 0x75,
                                     0x05, 0xB8, 1, 2, 3, 4, 0x8B, 0x4D, 0x08, 0x89, 0x45, 0xEC};
  std::copy(code.begin(), code.end(), image.end() - 64);
  Native::Sim::WriteMemory(pid, base, image);
  auto process = Native::OpenProcessById(pid);
  auto memory = Native::OpenProcessMemory(pid);
  WoWInfoReader::SigScan scan(process, memory.get(), base, size);
  scan.DumpMemory();
  for (auto _ : state) {
    benchmark::DoNotOptimize(scan.FindPattern(WoWInfoReader::OffsetPattern::MouselookPattern.Pattern, 2));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_FindPatternInClientImage)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace
