// The mapping engine end to end on the simulated platform, started as a mode starts it
// (bindings, game watcher, controller manager, input mapper) over the simulated HID stack
// and XInput. What it costs and how fast it answers:
//
//   Engine/Cost/NoPad     nothing connected.
//   Engine/Cost/IdlePad   one USB DualShock 4 connected and at rest with no reports arriving
//                         (its read stays pending), so only what the program itself does for
//                         a connected pad is counted.
//   Engine/Cost/Pad1000Hz the same pad sending a report every millisecond, at rest (no button,
//                         sticks centred; report counter and time stamp advance as a real
//                         pad's do).
//   Engine/Latency        the added latency from an input report handed to the HID stack,
//                         where the pad's input thread waits for it, to its key at the input
//                         sink: p50_us, p99_us.
//
// The cost rows give cpu_ms_per_s (CPU milliseconds per second of wall time) and
// wakeups_per_s (voluntary plus involuntary context switches per second), as the kernel
// counts them for every thread of the process but the benchmark's own thread, which feeds
// the reports (/proc/self/task/<tid>/schedstat and status).
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Controllers/ControllerManager.h"
#include "game/ProcessManager.h"
#include "settings/AppSettings.h"
#include "app/ModeServices.h"
#include "native/sim/SimHid.h"
#include "native/sim/SimInput.h"
#include "native/sim/SimXInput.h"
#include "tests/support/Ds4Pads.h"

namespace {

using Clock = std::chrono::steady_clock;
using Korvalin::Controllers::ControllerManager;
namespace Sim = Korvalin::Native::Sim;

// --- Kernel accounting of the process's threads ------------------------------------------

struct ThreadCounters {
  uint64_t runNs = 0;     // time on a CPU
  uint64_t switches = 0;  // voluntary + involuntary context switches
};

bool ReadThread(const std::string& tid, ThreadCounters& out) {
  std::ifstream schedstat("/proc/self/task/" + tid + "/schedstat");
  uint64_t waitNs = 0, slices = 0;
  if (!(schedstat >> out.runNs >> waitNs >> slices)) return false;
  std::ifstream status("/proc/self/task/" + tid + "/status");
  std::string line;
  out.switches = 0;
  bool any = false;
  while (std::getline(status, line)) {
    for (const char* key : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
      if (line.rfind(key, 0) == 0) {
        out.switches += std::stoull(line.substr(std::strlen(key)));
        any = true;
      }
    }
  }
  return any;
}

// Every thread of the process but `excluded`, by thread id.
std::map<std::string, ThreadCounters> SampleThreads(pid_t excluded) {
  std::map<std::string, ThreadCounters> threads;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return threads;
  const std::string skip = std::to_string(excluded);
  while (const dirent* entry = readdir(dir)) {
    const std::string tid = entry->d_name;
    if (tid == "." || tid == ".." || tid == skip) continue;
    ThreadCounters counters;
    if (ReadThread(tid, counters)) threads[tid] = counters;
  }
  closedir(dir);
  return threads;
}

// What the sampled threads did between two samples. A thread that started in between counts
// from its start; one that ended in between is lost (the engine starts none while running).
ThreadCounters Delta(const std::map<std::string, ThreadCounters>& before,
                     const std::map<std::string, ThreadCounters>& after) {
  ThreadCounters sum;
  for (const auto& [tid, now] : after) {
    const auto was = before.find(tid);
    const ThreadCounters start = was == before.end() ? ThreadCounters{} : was->second;
    sum.runNs += now.runNs - start.runNs;
    sum.switches += now.switches - start.switches;
  }
  return sum;
}

pid_t OwnThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

void SleepUntil(timespec& due, long stepNs) {
  due.tv_nsec += stepNs;
  while (due.tv_nsec >= 1000000000L) {
    due.tv_nsec -= 1000000000L;
    ++due.tv_sec;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) != 0) {
  }
}

// --- The engine under test ---------------------------------------------------------------

// A USB DualShock 4 input report at rest: sticks centred, no touch, cable and full battery.
// `buttons5` is byte 5 (d-pad nibble 8 = released, 0x20 = Cross); `sequence` advances the
// report counter and the time stamp (5.33 µs units) by one millisecond per report.
Sim::Bytes UsbReport(uint8_t buttons5, uint32_t sequence) {
  Sim::Bytes r = Ds4Test::UsbReport();
  r[5] = buttons5;
  r[7] = static_cast<uint8_t>((sequence & 0x3F) << 2);
  const uint32_t stamp = sequence * 188u;
  r[10] = static_cast<uint8_t>(stamp & 0xFF);
  r[11] = static_cast<uint8_t>((stamp >> 8) & 0xFF);
  r[30] = 0x1B;
  return r;
}

// A scratch working folder for the files the services write (keybinds.json), so that a run
// leaves nothing in the folder it was started from.
class ScratchFolder {
 public:
  ScratchFolder() : previous_(std::filesystem::current_path()) {
    std::string name = (std::filesystem::temp_directory_path() / "korvalin-bench-XXXXXX").native();
    if (mkdtemp(name.data())) {
      path_ = name;
      std::filesystem::current_path(path_);
    }
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// The services as a mode starts them, once per run, as in the program: a restart in the
// same process would not be the program's start. The scenarios follow the program's life:
// nothing connected, then a pad plugged in. Stopped at the end of the run.
class Engine {
 public:
  static Engine& Get() {
    static Engine engine;
    return engine;
  }

  ~Engine() {
    services_.StopWatcher();
    services_.StopMapper();
    services_.StopControllers();
    Sim::SetSinkObserver(nullptr);
    Sim::ResetHid();
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Plugs the pad (if it is not plugged) and waits until it is the active controller.
  bool WithPad() {
    if (!pad_) {
      pad_ = Ds4Test::PlugDs4(Ds4Test::PadOptions(Ds4Test::Link::Usb).Path("\\\\?\\hid#vid_054c&pid_05c4#bench"));
      Feed(0x08);
    }
    return Settle([] { return ControllerManager::ActiveController() != nullptr; });
  }

  // Unplugs the pad (if one is plugged) and waits until no controller is active.
  bool WithoutPad() {
    if (pad_) {
      Sim::UnplugPad(pad_);
      pad_.reset();
    }
    return Settle([] { return ControllerManager::ActiveController() == nullptr; });
  }

  // One report with byte 5 = `buttons5`.
  void Feed(uint8_t buttons5) { pad_->FeedInput(UsbReport(buttons5, ++sequence_)); }

  // Feeds one report and waits until the sink has received a key record; the time between.
  std::chrono::nanoseconds PressOrRelease(bool press) {
    std::unique_lock lock(lock_);
    const uint64_t before = keys_;
    const auto start = Clock::now();
    Feed(press ? 0x28 : 0x08);  // Cross, or nothing
    if (!changed_.wait_for(lock, std::chrono::seconds(5), [&] { return keys_ > before; }))
      return std::chrono::seconds(5);
    return lastKey_ - start;
  }

 private:
  Engine() : services_(Korvalin::ModeServices::Default()) {
    Sim::ResetHid();
    Sim::XInputReset();
    Sim::ResetInput();
    Korvalin::AppSettings::Default().SetEnableLogging(false);
    Sim::SetSinkObserver([this](const Sim::SinkEvent& event) {
      if (event.kind != Sim::SinkEvent::Kind::Input || event.input.type != Korvalin::Native::InputType::Keyboard)
        return;
      const auto now = Clock::now();
      {
        std::lock_guard guard(lock_);
        lastKey_ = now;
        ++keys_;
      }
      changed_.notify_all();
    });
    services_.LoadBindings();
    services_.StartWatcher([] { return Korvalin::WorldOfWarcraft::ProcessManager::AfterGame::KeepWatching; });
    services_.StartControllers();
    services_.StartMapper();
  }

  // Waits (running watcher passes, rather than for the watcher's 2 s period) until `done`,
  // then lets the first passes after the change go by before anything is measured.
  template <typename Done>
  bool Settle(Done done) {
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (!done() && Clock::now() < end) {
      ControllerManager::WatcherPass();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Sim::ClearJournal();
    return done();
  }

  ScratchFolder folder_;
  Korvalin::ModeServices services_;
  std::shared_ptr<Sim::VirtualPad> pad_;
  uint32_t sequence_ = 0;
  std::mutex lock_;
  std::condition_variable changed_;
  uint64_t keys_ = 0;
  Clock::time_point lastKey_{};
};

double Percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const size_t index = std::min(samples.size() - 1, static_cast<size_t>(p * static_cast<double>(samples.size())));
  return samples[index];
}

void BM_Latency(benchmark::State& state) {
  auto& engine = Engine::Get();
  if (!engine.WithPad()) {
    state.SkipWithError("no active controller");
    return;
  }
  std::vector<double> micros;
  bool press = true;
  // A report right after the previous key would always land at the same point of a polling
  // loop; a random pause first spreads the reports over the loops' periods, as a pad does.
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> pause(0, 2000);
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
    state.ResumeTiming();
    const auto latency = engine.PressOrRelease(press);
    press = !press;
    const double us = std::chrono::duration<double, std::micro>(latency).count();
    micros.push_back(us);
    state.SetIterationTime(us / 1e6);
  }
  if (!press) engine.PressOrRelease(false);
  state.counters["p50_us"] = Percentile(micros, 0.50);
  state.counters["p99_us"] = Percentile(micros, 0.99);
}

enum class Scenario { NoPad, IdlePad, Pad1000Hz };

// Each iteration is one second of wall time; the benchmark's thread feeds the reports (in
// the 1000 Hz case on absolute millisecond due times) and is left out of the counts.
void BM_Cost(benchmark::State& state, Scenario scenario) {
  auto& engine = Engine::Get();
  if (!(scenario == Scenario::NoPad ? engine.WithoutPad() : engine.WithPad())) {
    state.SkipWithError(scenario == Scenario::NoPad ? "a controller stays active" : "no active controller");
    return;
  }
  const pid_t feeder = OwnThreadId();
  ThreadCounters total;
  double wallSeconds = 0;
  size_t threads = 0;
  for (auto _ : state) {
    const auto before = SampleThreads(feeder);
    const auto start = Clock::now();
    timespec due{};
    clock_gettime(CLOCK_MONOTONIC, &due);
    if (scenario == Scenario::Pad1000Hz) {
      for (int i = 0; i < 1000; ++i) {
        SleepUntil(due, 1000000L);
        engine.Feed(0x08);
      }
    } else {
      SleepUntil(due, 1000000000L);
    }
    const auto after = SampleThreads(feeder);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const ThreadCounters delta = Delta(before, after);
    total.runNs += delta.runNs;
    total.switches += delta.switches;
    wallSeconds += wall;
    threads = after.size();
    state.SetIterationTime(wall);
  }
  state.counters["cpu_ms_per_s"] = static_cast<double>(total.runNs) / 1e6 / wallSeconds;
  state.counters["wakeups_per_s"] = static_cast<double>(total.switches) / wallSeconds;
  state.counters["threads"] = static_cast<double>(threads);
}
BENCHMARK_CAPTURE(BM_Cost, NoPad, Scenario::NoPad)
    ->Name("Engine/Cost/NoPad")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Cost, IdlePad, Scenario::IdlePad)
    ->Name("Engine/Cost/IdlePad")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Cost, Pad1000Hz, Scenario::Pad1000Hz)
    ->Name("Engine/Cost/Pad1000Hz")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
// Last: the cost rows see the engine as it started, first with no pad at all.
BENCHMARK(BM_Latency)->Name("Engine/Latency")->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
