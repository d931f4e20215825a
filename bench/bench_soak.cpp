// The desktop mode left running: does its heap stay flat? The whole mode as the program starts
// it (DesktopApp with the real services and pages, on the headless backend of the simulated
// platform), with the window shown (the status page refreshing every second) or hidden to the
// tray, and one pad: an XInput pad connected and at rest in slot 0 as the stand-in pad under
// Wine is (pad:0), or a USB DualShock 4 sending a report every 20 ms, its counter, time stamp
// and a button changing (pad:1); with game:1 also a running "Wow.exe" whose code the memory
// reader cannot match, with memory reading on. It runs on fake time: a warm-up of one simulated minute, then
// ten simulated minutes in steps of 20 ms.
//
//   bash scripts/bench.sh --benchmark_filter=Soak
//
// heap_warm_kB: heap in use after the warm-up; heap_end_kB: at the end; growth_B_per_min: the
// slope between; late_growth_B_per_min: the slope over the second half of the run (glibc's
// allocator statistics over every arena). The heap is also printed each simulated minute. What the simulated platform itself records for tests (the console's text,
// the input sink's journal, the reports written to the pad) is emptied before every sample: it
// is not the program's.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Controllers/ControllerManager.h"
#include "app/DesktopMode.h"
#include "native/sim/SimConsole.h"
#include "native/sim/SimEnvironment.h"
#include "native/sim/SimHid.h"
#include "native/sim/SimInput.h"
#include "native/sim/SimProcess.h"
#include "native/sim/SimTime.h"
#include "native/sim/SimXInput.h"
#include "settings/AppSettings.h"
#include "tests/support/Ds4Pads.h"
#include "settings/Log.h"
#include "ui/App.h"
#include "ui/headless/HeadlessPlatform.h"
#include "ui/TrayIcon.h"

namespace Korvalin {
namespace {
namespace fs = std::filesystem;
namespace Sim = Native::Sim;

size_t HeapInUse() { return mallinfo2().uordblks; }

// A tray that always takes the icon, so the window can hide to it.
class SoakTray final : public Ui::TrayIcon {
 public:
  bool Add(const Ui::TrayIconOptions&) override { return true; }
  void Remove() override {}
};

// A working folder of its own for the files the mode writes.
class SoakFolder {
 public:
  SoakFolder() : previous_(fs::current_path()) {
    root_ = fs::temp_directory_path() / ("korvalin-soak-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "work");
    fs::current_path(root_ / "work");
    Sim::SetRoamingAppDataFolder(root_ / "roaming");
  }
  ~SoakFolder() {
    std::error_code ec;
    fs::current_path(previous_, ec);
    fs::remove_all(root_, ec);
    Sim::ResetEnvironment();
  }
  SoakFolder(const SoakFolder&) = delete;
  SoakFolder& operator=(const SoakFolder&) = delete;

 private:
  fs::path previous_, root_;
};

constexpr auto kStep = std::chrono::milliseconds(20);
constexpr int kStepsPerSecond = 1000 / 20;

void DropSimulatorRecords(Sim::VirtualPad* pad) {
  Sim::TakeConsoleOutput();
  Sim::ClearJournal();
  if (pad) pad->ForgetWrites();
}

void BM_DesktopSoak(benchmark::State& state) {
  const bool shown = state.range(0) != 0;
  const bool hidPad = state.range(1) != 0;
  const bool game = state.range(2) != 0;
  const int minutes = static_cast<int>(state.range(3));
  SoakFolder folder;
  Sim::FakeTimeScope time;
  Sim::ResetHid();
  Sim::XInputReset();
  Sim::ResetInput();
  Sim::ResetConsole();
  Log::Initialize();
  Ui::App::ResetTheme();
  AppSettings::Default().Reset();
  Sim::ResetProcesses();
  if (game) {
    // A game the reader finds but cannot read: its scans fail, and it tries again.
    Sim::VirtualProcess wow;
    wow.name = "Wow";
    wow.mainModule = "/games/wow/Wow.exe";
    wow.window = 0x1234;
    wow.moduleSize = 0x100000;
    const uint32_t id = Sim::AddProcess(wow);
    Sim::WriteMemory(id, wow.moduleBase, std::vector<uint8_t>(wow.moduleSize, 0x90));
    AppSettings::Default().SetEnableMemoryReading(true);
  }
  Sim::XInputPad pad;
  pad.connected = true;
  pad.batteryType = 2;  // alkaline
  pad.batteryLevel = 3;  // full
  std::shared_ptr<Sim::VirtualPad> ds4;
  if (hidPad)
    ds4 = Ds4Test::PlugDs4(Ds4Test::PadOptions(Ds4Test::Link::Usb).Path("\\\\?\\hid#vid_054c&pid_05c4#soak"));
  else
    Sim::XInputSetPad(0, pad);
  uint32_t sequence = 0;
  // A report as a pad at rest sends it, but for Cross pressed every other second.
  auto feed = [&] {
    if (!ds4) return;
    Sim::Bytes r = Ds4Test::UsbReport();
    ++sequence;
    r[5] = (sequence / 50) % 2 ? 0x28 : 0x08;
    r[7] = static_cast<uint8_t>((sequence & 0x3F) << 2);
    const uint32_t stamp = sequence * 3750u;  // 20 ms in 5.33 us units
    r[10] = static_cast<uint8_t>(stamp & 0xFF);
    r[11] = static_cast<uint8_t>((stamp >> 8) & 0xFF);
    ds4->FeedInput(std::move(r));
  };

  DesktopEnvironment environment;
  auto platform = std::make_unique<Ui::Headless::HeadlessPlatform>();
  Ui::Headless::HeadlessPlatform& headless = *platform;
  environment.Platform = std::move(platform);
  environment.MakeTray = [] { return std::make_unique<SoakTray>(); };

  std::vector<double> perMinute;
  for (auto _ : state) {
    DesktopApp app({}, ModeServices::Default(), environment);
    app.Start();
    headless.RunUntilIdle();
    auto runSeconds = [&](int seconds) {
      for (int s = 0; s < seconds; ++s) {
        for (int i = 0; i < kStepsPerSecond; ++i) {
          feed();
          Sim::AdvanceTime(kStep);
          headless.RunUntilIdle();
        }
      }
      DropSimulatorRecords(ds4.get());
    };
    runSeconds(5);
    if (!shown && app.Window()) app.Window()->HideMain();
    runSeconds(55);
    const bool active = Controllers::ControllerManager::ActiveController() != nullptr;
    const size_t warm = HeapInUse();
    perMinute.push_back(static_cast<double>(warm));
    std::printf("soak %s: minute 1 heap %zu B (pad %s)\n", shown ? "shown" : "hidden", warm,
                active ? "active" : "NOT active");
    for (int m = 0; m < minutes; ++m) {
      runSeconds(60);
      const size_t heap = HeapInUse();
      perMinute.push_back(static_cast<double>(heap));
      std::printf("soak %s: minute %d heap %zu B (%+lld B since warm-up)\n", shown ? "shown" : "hidden", m + 2, heap,
                  static_cast<long long>(heap) - static_cast<long long>(warm));
      std::fflush(stdout);
    }
    if (const auto* main = app.Window() ? headless.Find(*app.Window()) : nullptr)
      std::printf("soak %s: main window painted %d times\n", shown ? "shown" : "hidden", main->PaintCount);
    app.RequestShutdown(0);
    headless.RunUntilIdle();
    app.Run();
    if (!active) state.SkipWithError("the pad never became the active controller");
  }
  state.counters["heap_warm_kB"] = perMinute.front() / 1e3;
  state.counters["heap_end_kB"] = perMinute.back() / 1e3;
  state.counters["growth_B_per_min"] = (perMinute.back() - perMinute.front()) / minutes;
  // The second half alone: what keeps growing once one-time allocations are behind.
  const size_t half = perMinute.size() / 2;
  state.counters["late_growth_B_per_min"] =
      (perMinute.back() - perMinute[half]) / static_cast<double>(perMinute.size() - 1 - half);
  AppSettings::Default().Reset();
  if (ds4) Sim::UnplugPad(ds4);
  Sim::ResetProcesses();
  Sim::XInputReset();
  Sim::ResetHid();
  Sim::ResetInput();
}
BENCHMARK(BM_DesktopSoak)
    ->ArgNames({"shown", "pad", "game", "minutes"})
    ->Args({1, 0, 0, 10})
    ->Args({0, 0, 0, 10})
    ->Args({1, 1, 0, 10})
    ->Args({0, 1, 0, 10})
    ->Args({1, 0, 1, 10})
    ->Args({0, 0, 1, 10})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace
}  // namespace Korvalin
