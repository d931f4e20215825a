// The mapping engine end to end on the simulated platform: the added latency from an input
// report reaching a pad's input thread to its key reaching the input sink, and the CPU time
// an idle program spends per second with one pad connected.
//
// Both run the real threads: the pad's input thread, the controller monitor (1 ms), the
// controller watcher, the XInput poller (25 ms) and the input mapper (5 ms).
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "Controllers/ControllerManager.h"
#include "Controllers/InputMapper.h"
#include "app/AppSettings.h"
#include "native/sim/SimHid.h"
#include "native/sim/SimInput.h"
#include "native/sim/SimXInput.h"

namespace {

using Clock = std::chrono::steady_clock;
using Korvalin::Controllers::ControllerManager;
using Korvalin::Controllers::InputMapper;
namespace Sim = Korvalin::Native::Sim;

Sim::Bytes UsbReport(uint8_t buttons5) {
  Sim::Bytes r(64, 0);
  r[0] = 0x01;
  r[1] = r[2] = r[3] = r[4] = 128;
  r[5] = buttons5;
  r[30] = 0x1B;
  return r;
}

// One USB DualShock 4 on the simulated HID stack, driving the started engine.
class Engine {
 public:
  static Engine& Get() {
    static Engine engine;
    return engine;
  }

  // Feeds one report and waits until the sink has received a key record; the time between.
  std::chrono::nanoseconds PressOrRelease(bool press) {
    std::unique_lock lock(lock_);
    const uint64_t before = keys_;
    const auto start = Clock::now();
    pad_->FeedInput(UsbReport(press ? 0x28 : 0x08));  // Cross, or nothing
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return keys_ > before; });
    return lastKey_ - start;
  }

  bool Ready() const { return ready_; }

  // Everything stops before the statics it uses go away.
  ~Engine() {
    InputMapper::Stop();
    ControllerManager::Stop();
    Sim::SetSinkObserver(nullptr);
    Sim::ResetHid();
  }

 private:
  Engine() {
    Sim::ResetHid();
    Sim::XInputReset();
    Sim::ResetInput();
    Korvalin::AppSettings::Default().SetEnableLogging(false);
    Sim::VirtualPadConfig config;
    config.path = "\\\\?\\hid#vid_054c&pid_05c4#bench";
    config.caps = Sim::Ds4UsbCaps();
    pad_ = Sim::PlugPad(config);
    Sim::Bytes mac{0x12, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
    mac.resize(64, 0);
    pad_->SetFeatureReport(0x12, mac);
    Sim::Bytes calibration(41, 0);
    calibration[0] = 0x02;
    pad_->SetFeatureReport(0x02, calibration);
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
    ControllerManager::Start();
    InputMapper::Start();
    pad_->FeedInput(UsbReport(0x08));
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (!ControllerManager::ActiveController() && Clock::now() < end) {
      ControllerManager::WatcherPass();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ready_ = ControllerManager::ActiveController() != nullptr;
  }

  std::shared_ptr<Sim::VirtualPad> pad_;
  std::mutex lock_;
  std::condition_variable changed_;
  uint64_t keys_ = 0;
  Clock::time_point lastKey_{};
  bool ready_ = false;
};

double Percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const size_t index = std::min(samples.size() - 1, static_cast<size_t>(p * static_cast<double>(samples.size())));
  return samples[index];
}

void BM_ReportToKeyLatency(benchmark::State& state) {
  auto& engine = Engine::Get();
  if (!engine.Ready()) {
    state.SkipWithError("no active controller");
    return;
  }
  std::vector<double> micros;
  bool press = true;
  // A report right after the previous key would always land just after a monitor pass; a
  // random pause first spreads the reports over the monitor's 1 ms period, as a pad does.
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
BENCHMARK(BM_ReportToKeyLatency)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The CPU time the whole process spends per second of wall time while the pad is connected
// and idle (no reports, no input).
void BM_IdleCpuPerSecond(benchmark::State& state) {
  if (!Engine::Get().Ready()) {
    state.SkipWithError("no active controller");
    return;
  }
  double cpuMs = 0;
  int seconds = 0;
  for (auto _ : state) {
    const double before = ProcessCpuSeconds();
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    cpuMs += (ProcessCpuSeconds() - before) * 1000.0 / wall;
    ++seconds;
    state.SetIterationTime(wall);
  }
  state.counters["cpu_ms_per_s"] = cpuMs / seconds;
}
BENCHMARK(BM_IdleCpuPerSecond)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
