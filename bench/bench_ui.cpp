// What the desktop UI's tree costs: heap bytes per element of the kit, and the keybindings
// page with a large bindings file (the store's load, then the page built from what it kept).
//
//   bash scripts/bench.sh --benchmark_filter=Ui
//
// bytes_per_element: heap in use after building, less before, over the elements built (glibc's
// allocator statistics, so it includes the allocator's own overhead). rows: rows the page shows.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bindings/BindManager.h"
#include "native/sim/SimEnvironment.h"
#include "native/sim/SimTime.h"
#include "settings/AppSettings.h"
#include "settings/Gamepad.h"
#include "SettingsPanels/SettingsKeybindings.h"
#include "ui/headless/HeadlessPlatform.h"
#include "ui/kit/Controls.h"
#include "ui/kit/Dispatcher.h"
#include "ui/kit/Panels.h"
#include "ui/kit/Window.h"

namespace Korvalin {
namespace {
namespace fs = std::filesystem;

size_t HeapInUse() { return mallinfo2().uordblks; }

size_t CountElements(const Ui::Element* e) {
  if (!e) return 0;
  size_t n = 1;
  for (size_t i = 0; i < e->ChildCount(); ++i) n += CountElements(e->ChildAt(i));
  return n;
}

// A stack of text blocks and buttons, the two elements every page is made of.
void BM_UiElementBytes(benchmark::State& state) {
  Native::Sim::FakeTimeScope time;
  Ui::Headless::HeadlessPlatform platform;
  Ui::Dispatcher dispatcher{platform};
  const int count = static_cast<int>(state.range(0));
  double perElement = 0;
  for (auto _ : state) {
    const size_t before = HeapInUse();
    auto stack = std::make_unique<Ui::StackPanel>();
    for (int i = 0; i < count; ++i) {
      if (i % 2) {
        stack->Emplace<Ui::TextBlock>().Text.Set("Move Forward");
      } else {
        stack->Emplace<Ui::Button>();
      }
    }
    const size_t elements = CountElements(stack.get());
    perElement = static_cast<double>(HeapInUse() - before) / static_cast<double>(elements);
    benchmark::DoNotOptimize(stack);
  }
  state.counters["bytes_per_element"] = perElement;
  state.counters["sizeof_element"] = sizeof(Ui::Element);
  state.counters["sizeof_button"] = sizeof(Ui::Button);
  state.counters["sizeof_text"] = sizeof(Ui::TextBlock);
}
BENCHMARK(BM_UiElementBytes)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

// A valid bindings file of `count` bindings, cycling over the buttons.
std::string BindingsFile(int count) {
  std::string text = "{\"Bindings\":[";
  for (int i = 0; i < count; ++i) {
    if (i) text += ",";
    text += "{\"BindType\":" + std::to_string(1 + i % 30) + ",\"Key\":" + std::to_string(65 + i % 26) + "}";
  }
  return text + "]}";
}

// Start-up with a large file: the store reads it, then the keybindings page shows it.
void BM_UiKeybindingsLargeFile(benchmark::State& state) {
  const fs::path previous = fs::current_path();
  const fs::path root = fs::temp_directory_path() / ("korvalin-bench-binds-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "roaming");
  fs::current_path(root);
  Native::Sim::SetRoamingAppDataFolder(root / "roaming");
  std::ofstream(root / "keybinds.json", std::ios::binary) << BindingsFile(static_cast<int>(state.range(0)));

  Native::Sim::FakeTimeScope time;
  Ui::Headless::HeadlessPlatform platform;
  Ui::Dispatcher dispatcher{platform};
  AppSettings::Default().Reset();
  AppSettings::Default().SetCustomBindings(true);
  size_t rows = 0;
  double bytes = 0;
  for (auto _ : state) {
    const size_t before = HeapInUse();
    Keybindings::BindManager::LoadBindings();
    auto window = std::make_unique<Ui::Window>(platform);
    window->Width.Set(300);
    window->Height.Set(490);
    auto& page = window->SetContent(std::make_unique<Ui::SettingsKeybindings>(Ui::KeybindingsShell{}));
    window->Show();
    platform.RunUntilIdle();
    rows = page.ShownBindings().size();
    bytes = static_cast<double>(HeapInUse() - before);
    window.reset();
    platform.RunUntilIdle();
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["heap_MB"] = bytes / 1e6;
  AppSettings::Default().Reset();
  fs::current_path(previous);
  fs::remove_all(root);
  Native::Sim::ResetEnvironment();
}
BENCHMARK(BM_UiKeybindingsLargeFile)->Arg(4000)->Arg(40000)->Arg(400000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace Korvalin
