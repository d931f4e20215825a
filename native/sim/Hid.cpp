// The simulated HID stack: virtual pads in place of the machine's HID interfaces.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>

#include "native/Timer.h"
#include "native/sim/SimHid.h"

namespace Korvalin::Native {

namespace {

// The cap of timed reads' waits in ms (CapTimedReads); negative: none.
std::atomic<int64_t>& TimedReadCapMs() {
  static std::atomic<int64_t> cap{-1};
  return cap;
}

constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorOperationAborted = 995;
constexpr uint32_t kErrorDeviceNotConnected = 1167;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorGenFailure = 31;

class SimPad;

// The machine side: plugged pads, radios and a count of enumerations. Where this lock and a pad's
// m_ are both held, this one is taken first.
struct SimHidState {
  std::mutex lock;
  std::vector<std::shared_ptr<SimPad>> pads;  // plugged, in plug order
  bool radiosAvailable = false;
  int radioCount = 0;
  uint64_t enumerations = 0;
};
SimHidState& State() {
  static SimHidState state;
  return state;
}

// Device-change notifications: the watches' callbacks run on the thread that plugs or
// unplugs, under the callbacks' lock (so a destroyed watch's callback is never running).
struct SimDeviceChanges {
  std::atomic<bool> available{true};
  std::atomic<uint64_t> generation{0};
  std::mutex callbacksLock;
  // Token and callback; the token lets a watch find its own entry, as std::function objects cannot
  // be compared.
  std::vector<std::pair<uint64_t, std::function<void()>>> callbacks;
  uint64_t lastToken = 0;
  int watches = 0;  // callbacksLock
};
SimDeviceChanges& Changes() {
  static SimDeviceChanges changes;
  return changes;
}

// Counts itself as a watch and, when given a callback, registers it for as long as it lives. A
// callback must not create or destroy a watch, since it runs with callbacksLock held and the
// constructor and destructor take that lock.
class SimDeviceChangeWatch final : public DeviceChangeWatch {
 public:
  explicit SimDeviceChangeWatch(std::function<void()> onChange) {
    auto& c = Changes();
    std::lock_guard guard(c.callbacksLock);
    // The first watch moves the number on, so a generation remembered from a time without watches
    // does not match.
    if (c.watches++ == 0) c.generation.fetch_add(1);  // nobody watched before
    if (onChange) {
      token_ = ++c.lastToken;
      c.callbacks.emplace_back(token_, std::move(onChange));
    }
  }
  ~SimDeviceChangeWatch() override {
    auto& c = Changes();
    std::lock_guard guard(c.callbacksLock);
    --c.watches;
    if (token_ != 0) std::erase_if(c.callbacks, [&](const auto& entry) { return entry.first == token_; });
  }
  std::optional<uint64_t> Generation() const override {
    auto& c = Changes();
    if (!c.available.load()) return std::nullopt;
    return c.generation.load();
  }

 private:
  uint64_t token_ = 0;
};

// One completion waiting for a reader. `empty` marks a read that ends with no bytes, which differs
// from a report: a report, even one of length zero, fills the reader's buffer.
struct PendingRead {
  bool empty = false;
  Sim::Bytes bytes;
};

class SimPad final : public Sim::VirtualPad {
 public:
  explicit SimPad(Sim::VirtualPadConfig config) : config_(std::move(config)) {}

  const Sim::VirtualPadConfig& Config() const override { return config_; }

  // Reports queue up without limit until reads take them in order; numInputBuffers_ does not bound
  // the queue.
  void FeedInput(Sim::Bytes report) override {
    std::lock_guard guard(m_);
    queue_.push_back({false, std::move(report)});
    cv_.notify_all();
  }
  void FeedEmptyRead() override {
    std::lock_guard guard(m_);
    queue_.push_back({true, {}});
    cv_.notify_all();
  }
  size_t PendingInputCount() const override {
    std::lock_guard guard(m_);
    return queue_.size();
  }
  bool WaitForBlockedRead(std::chrono::milliseconds timeout) const override {
    std::unique_lock lock(m_);
    // A reader that was just fed still counts as blocked until it gets the lock back, so the queue
    // must be empty as well.
    return cv_.wait_for(lock, timeout, [&] { return blockedReaders_ > 0 && queue_.empty(); });
  }
  uint64_t ReportsDelivered() const override {
    std::lock_guard guard(m_);
    return delivered_;
  }
  // `count` is a total since the pad was created, not since this call; empty reads do not add to
  // it.
  bool WaitForReportsDelivered(uint64_t count, std::chrono::milliseconds timeout) const override {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, timeout, [&] { return delivered_ >= count; });
  }

  void SetFeatureReport(uint8_t reportId, Sim::Bytes answer) override { SetFeatureReports(reportId, {std::move(answer)}); }
  void SetFeatureReports(uint8_t reportId, std::vector<Sim::Bytes> answers) override {
    std::lock_guard guard(m_);
    features_[reportId] = std::deque<Sim::Bytes>(answers.begin(), answers.end());
  }
  int FeatureReads(uint8_t reportId) const override {
    std::lock_guard guard(m_);
    auto it = featureReads_.find(reportId);
    return it == featureReads_.end() ? 0 : it->second;
  }
  std::vector<Sim::Bytes> FeatureWrites() const override {
    std::lock_guard guard(m_);
    return featureWrites_;
  }
  std::vector<Sim::Bytes> OutputReports() const override {
    std::lock_guard guard(m_);
    return outputs_;
  }
  size_t OutputReportCount() const override {
    std::lock_guard guard(m_);
    return outputs_.size();
  }
  bool WaitForOutputReports(size_t count, std::chrono::milliseconds timeout) const override {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, timeout, [&] { return outputs_.size() >= count; });
  }
  std::vector<Sim::Bytes> ControlOutputReports() const override {
    std::lock_guard guard(m_);
    return controlOutputs_;
  }
  void ForgetWrites() override {
    std::lock_guard guard(m_);
    std::vector<Sim::Bytes>().swap(featureWrites_);
    std::vector<Sim::Bytes>().swap(outputs_);
    std::vector<Sim::Bytes>().swap(controlOutputs_);
  }
  void SetOutputResponder(OutputResponder responder) override {
    std::lock_guard guard(m_);
    responder_ = std::move(responder);
  }
  // Called with m_ held after an output report was recorded.
  void Answer(const Sim::Bytes& output) {
    if (!responder_) return;
    for (auto& reply : responder_(output)) queue_.push_back({false, std::move(reply)});
    cv_.notify_all();
  }
  void FailWrites(bool fail) override {
    std::lock_guard guard(m_);
    failWrites_ = fail;
  }
  void StallWrites(bool stall) override {
    std::lock_guard guard(m_);
    stallWrites_ = stall;
    WakeStalledWrites();
  }
  size_t StalledWrites() const override {
    std::lock_guard guard(m_);
    return stalled_.size();
  }
  size_t TimedOutWrites() const override {
    std::lock_guard guard(m_);
    return timedOutWrites_;
  }
  // Called with m_ held: every stalled write looks again at why it waits.
  void WakeStalledWrites() {
    for (const auto& wake : stalled_) wake->Set();
  }
  int OpenHandles() const override {
    std::lock_guard guard(m_);
    return openHandles_;
  }
  int ReadWriteOpens() const override {
    std::lock_guard guard(m_);
    return readWriteOpens_;
  }
  uint32_t NumInputBuffers() const override {
    std::lock_guard guard(m_);
    return numInputBuffers_;
  }
  bool Plugged() const override {
    std::lock_guard guard(m_);
    return plugged_;
  }

  void Unplug() {
    std::lock_guard guard(m_);
    plugged_ = false;
    WakeStalledWrites();
    cv_.notify_all();
  }

  // Handle side.
  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  Sim::VirtualPadConfig config_;
  std::deque<PendingRead> queue_;
  std::map<uint8_t, std::deque<Sim::Bytes>> features_;
  std::map<uint8_t, int> featureReads_;
  std::vector<Sim::Bytes> featureWrites_;
  std::vector<Sim::Bytes> outputs_;
  std::vector<Sim::Bytes> controlOutputs_;
  OutputResponder responder_;
  bool failWrites_ = false;
  bool stallWrites_ = false;
  std::vector<std::shared_ptr<WakeEvent>> stalled_;  // one per write waiting while stalled
  size_t timedOutWrites_ = 0;
  bool plugged_ = true;
  int openHandles_ = 0;
  int readWriteOpens_ = 0;
  int blockedReaders_ = 0;
  uint64_t delivered_ = 0;
  uint32_t numInputBuffers_ = 0;
};

class SimHandle final : public HidHandle {
 public:
  SimHandle(std::shared_ptr<SimPad> pad, bool queryOnly) : pad_(std::move(pad)), queryOnly_(queryOnly) {
    std::lock_guard guard(pad_->m_);
    ++pad_->openHandles_;
    if (!queryOnly_) ++pad_->readWriteOpens_;
  }
  ~SimHandle() override { Close(); }

  HidResult GetAttributes(HidAttributesRecord& out) override {
    std::lock_guard guard(pad_->m_);
    if (!Usable()) return Fail(kErrorDeviceNotConnected);
    out = {pad_->config_.vendorId, pad_->config_.productId, pad_->config_.version};
    return {};
  }
  HidResult GetCaps(HidCapsRecord& out) override {
    std::lock_guard guard(pad_->m_);
    if (!Usable() || !pad_->config_.capsReadable) return Fail(kErrorGenFailure);
    out = pad_->config_.caps;
    return {};
  }

  HidIoResult Read(std::span<uint8_t> buffer) override { return DoRead(buffer, nullptr); }
  HidIoResult ReadTimed(std::span<uint8_t> buffer, uint32_t timeoutMs) override {
    const int64_t cap = TimedReadCapMs().load();
    if (cap >= 0 && timeoutMs > cap) timeoutMs = static_cast<uint32_t>(cap);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    return DoRead(buffer, &deadline);
  }

  HidIoResult Write(std::span<const uint8_t> buffer, uint32_t timeoutMs) override {
    std::unique_lock lock(pad_->m_);
    auto failed = [&] {
      const uint32_t error = closed_ ? kErrorInvalidHandle : kErrorDeviceNotConnected;
      return HidIoResult{HidIoStatus::Failed, 0, error};
    };
    if (queryOnly_ || !Usable() || pad_->failWrites_) return failed();
    if (pad_->stallWrites_) {
      // Waits in the timing layer, so a test on fake time ends it by moving the clock.
      auto wake = std::make_shared<WakeEvent>();
      pad_->stalled_.push_back(wake);
      const uint64_t generation = cancelGeneration_;
      const TimePoint deadline = DeadlineAfter(std::chrono::milliseconds(timeoutMs));
      bool timedOut = false;
      while (pad_->stallWrites_ && Usable() && cancelGeneration_ == generation) {
        lock.unlock();
        const bool woken = wake->WaitUntil(deadline);
        lock.lock();
        if (!woken) {
          timedOut = true;
          break;
        }
      }
      std::erase(pad_->stalled_, wake);
      if (timedOut) {
        ++pad_->timedOutWrites_;
        return {HidIoStatus::TimedOut, 0, 0};
      }
      if (cancelGeneration_ != generation && !closed_) return {HidIoStatus::Failed, 0, kErrorOperationAborted};
      if (!Usable()) return failed();
    }
    pad_->outputs_.emplace_back(buffer.begin(), buffer.end());
    pad_->cv_.notify_all();
    pad_->Answer(pad_->outputs_.back());
    return {HidIoStatus::Ok, static_cast<uint32_t>(buffer.size()), 0};
  }

  HidResult GetFeature(std::span<uint8_t> buffer) override {
    std::lock_guard guard(pad_->m_);
    if (buffer.empty() || !Usable()) return Fail(kErrorDeviceNotConnected);
    const uint8_t id = buffer[0];
    ++pad_->featureReads_[id];
    auto it = pad_->features_.find(id);
    if (it == pad_->features_.end() || it->second.empty()) return Fail(kErrorGenFailure);
    const Sim::Bytes answer = it->second.front();
    if (it->second.size() > 1) it->second.pop_front();
    const size_t n = std::min(answer.size(), buffer.size());
    std::copy_n(answer.begin(), n, buffer.begin());
    return {};
  }
  HidResult SetFeature(std::span<const uint8_t> buffer) override {
    std::lock_guard guard(pad_->m_);
    if (!Usable() || pad_->failWrites_) return Fail(kErrorDeviceNotConnected);
    pad_->featureWrites_.emplace_back(buffer.begin(), buffer.end());
    return {};
  }
  HidResult SetOutputReport(std::span<const uint8_t> buffer) override {
    std::lock_guard guard(pad_->m_);
    if (!Usable() || pad_->failWrites_) return Fail(kErrorDeviceNotConnected);
    pad_->controlOutputs_.emplace_back(buffer.begin(), buffer.end());
    pad_->cv_.notify_all();
    pad_->Answer(pad_->controlOutputs_.back());
    return {};
  }
  HidResult GetSerialNumberString(std::span<uint8_t> buffer) override {
    std::lock_guard guard(pad_->m_);
    if (!Usable() || !pad_->config_.serialString) return Fail(kErrorGenFailure);
    const auto& serial = *pad_->config_.serialString;
    const size_t n = std::min(serial.size(), buffer.size());
    std::copy_n(serial.begin(), n, buffer.begin());
    return {};
  }
  HidResult SetNumInputBuffers(uint32_t count) override {
    std::lock_guard guard(pad_->m_);
    if (!Usable()) return Fail(kErrorDeviceNotConnected);
    pad_->numInputBuffers_ = count;
    return {};
  }
  void CancelIo() override {
    std::lock_guard guard(pad_->m_);
    ++cancelGeneration_;
    pad_->WakeStalledWrites();
    pad_->cv_.notify_all();
  }
  void StopReads() override {
    std::lock_guard guard(pad_->m_);
    readsStopped_ = true;
    pad_->cv_.notify_all();
  }
  void ResumeReads() override {
    std::lock_guard guard(pad_->m_);
    readsStopped_ = false;
  }
  void Close() override {
    std::lock_guard guard(pad_->m_);
    if (closed_) return;
    closed_ = true;
    ++cancelGeneration_;
    --pad_->openHandles_;
    pad_->WakeStalledWrites();
    pad_->cv_.notify_all();
  }
  bool IsClosed() const override {
    std::lock_guard guard(pad_->m_);
    return closed_;
  }

 private:
  bool Usable() const { return !closed_ && pad_->plugged_; }
  static HidResult Fail(uint32_t error) { return {error}; }

  HidIoResult DoRead(std::span<uint8_t> buffer, const std::chrono::steady_clock::time_point* deadline) {
    std::unique_lock lock(pad_->m_);
    auto failed = [](uint32_t error) { return HidIoResult{HidIoStatus::Failed, 0, error}; };
    if (queryOnly_ || closed_) return failed(kErrorInvalidHandle);
    if (readsStopped_) return failed(kErrorOperationAborted);
    const uint64_t generation = cancelGeneration_;
    ++pad_->blockedReaders_;
    pad_->cv_.notify_all();
    auto ready = [&] {
      return !pad_->queue_.empty() || !pad_->plugged_ || closed_ || readsStopped_ || cancelGeneration_ != generation;
    };
    bool completed = true;
    if (deadline)
      completed = pad_->cv_.wait_until(lock, *deadline, ready);
    else
      pad_->cv_.wait(lock, ready);
    --pad_->blockedReaders_;
    if (!completed) return {HidIoStatus::TimedOut, 0, 0};
    if (cancelGeneration_ != generation || closed_ || readsStopped_) return failed(kErrorOperationAborted);
    if (!pad_->plugged_) return failed(kErrorDeviceNotConnected);
    PendingRead next = std::move(pad_->queue_.front());
    pad_->queue_.pop_front();
    if (next.empty) return {HidIoStatus::Ok, 0, 0};
    const size_t n = std::min(next.bytes.size(), buffer.size());
    std::copy_n(next.bytes.begin(), n, buffer.begin());
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(n), buffer.end(), uint8_t{0});
    ++pad_->delivered_;
    pad_->cv_.notify_all();
    return {HidIoStatus::Ok, static_cast<uint32_t>(buffer.size()), 0};
  }

  std::shared_ptr<SimPad> pad_;
  bool queryOnly_;
  bool closed_ = false;            // guarded by pad_->m_
  bool readsStopped_ = false;      // guarded by pad_->m_
  uint64_t cancelGeneration_ = 0;  // guarded by pad_->m_
};

class SimRadio final : public BluetoothRadio {
 public:
  HidIoResult DeviceIoControl(uint32_t, std::span<const uint8_t>, std::span<uint8_t>) override {
    return {HidIoStatus::Ok, 0, 0};
  }
};

}  // namespace

HidInterfacesResult EnumerateHidInterfaces() {
  std::lock_guard guard(State().lock);
  ++State().enumerations;
  HidInterfacesResult result;
  for (const auto& pad : State().pads) {
    const auto& c = pad->Config();
    result.interfaces.push_back({c.path, c.description, c.parent});
  }
  return result;
}

std::unique_ptr<DeviceChangeWatch> WatchDeviceChanges(std::function<void()> onChange) {
  return std::make_unique<SimDeviceChangeWatch>(std::move(onChange));
}

// Checks in order: path not plugged, simulated driver failure (thrown), then refused access. A pad
// held elsewhere still opens for queries. `exclusive` has no effect.
HidOpenResult OpenHidHandle(const std::string& path, bool /*exclusive*/, bool queryOnly) {
  std::shared_ptr<SimPad> pad;
  {
    std::lock_guard guard(State().lock);
    // The loop does not stop at a match, so of several pads with one path the last plugged is
    // opened.
    for (const auto& p : State().pads)
      if (p->Config().path == path && p->Plugged()) pad = p;
  }
  if (!pad) return {nullptr, kErrorFileNotFound};
  if (pad->Config().queryThrows) throw std::runtime_error("The HID driver stack raised an error for " + path);
  if (!pad->Config().openable || (pad->Config().heldElsewhere && !queryOnly)) return {nullptr, kErrorAccessDenied};
  return {std::make_shared<SimHandle>(pad, queryOnly), 0};
}

uint32_t WindowsMajorVersion() { return 10; }

BluetoothRadiosResult FindBluetoothRadios() {
  std::lock_guard guard(State().lock);
  BluetoothRadiosResult result;
  result.available = State().radiosAvailable;
  if (!result.available) {
    result.error = 126;  // ERROR_MOD_NOT_FOUND
    return result;
  }
  for (int i = 0; i < State().radioCount; ++i) result.radios.push_back(std::make_unique<SimRadio>());
  return result;
}

namespace Sim {

namespace {
HidCapsRecord Caps(int16_t input, int16_t output, int16_t feature, int16_t featureIndices) {
  HidCapsRecord caps{};
  caps.Usage = 5;
  caps.UsagePage = 1;
  caps.InputReportByteLength = input;
  caps.OutputReportByteLength = output;
  caps.FeatureReportByteLength = feature;
  caps.NumberFeatureDataIndices = featureIndices;
  return caps;
}
}  // namespace

// Differs from the dongle's caps only in the feature index count, 49 against 22; the report
// lengths are the same.
HidCapsRecord Ds4UsbCaps() { return Caps(64, 32, 64, 49); }
HidCapsRecord Ds4DongleCaps() { return Caps(64, 32, 64, 22); }
HidCapsRecord Ds4BluetoothCaps() { return Caps(547, 547, 547, 22); }

std::shared_ptr<VirtualPad> PlugPad(VirtualPadConfig config) {
  auto pad = std::make_shared<SimPad>(std::move(config));
  {
    std::lock_guard guard(State().lock);
    State().pads.push_back(pad);
  }
  // Signalled after the state lock is released, because a callback may enumerate or open pads,
  // which takes that lock.
  SignalDeviceChange();
  return pad;
}

void UnplugPad(const std::shared_ptr<VirtualPad>& pad) {
  bool found = false;
  {
    std::lock_guard guard(State().lock);
    auto& pads = State().pads;
    for (auto it = pads.begin(); it != pads.end(); ++it) {
      if (it->get() == pad.get()) {
        (*it)->Unplug();
        pads.erase(it);
        found = true;
        break;
      }
    }
  }
  if (found) SignalDeviceChange();
}

void CapTimedReads(std::chrono::milliseconds cap) { TimedReadCapMs().store(cap.count() < 0 ? -1 : cap.count()); }

void ResetHid() {
  TimedReadCapMs().store(-1);
  bool hadPads = false;
  {
    std::lock_guard guard(State().lock);
    hadPads = !State().pads.empty();
    for (auto& pad : State().pads) pad->Unplug();
    State().pads.clear();
    State().radiosAvailable = false;
    State().radioCount = 0;
  }
  Changes().available = true;
  if (hadPads) SignalDeviceChange();
}

void SignalDeviceChange() {
  auto& c = Changes();
  // Counted even while notifications are off, so the change shows once they are on again.
  c.generation.fetch_add(1);
  if (!c.available.load()) return;  // no notification reaches anyone
  std::lock_guard guard(c.callbacksLock);
  for (const auto& entry : c.callbacks) entry.second();
}

uint64_t HidEnumerations() {
  std::lock_guard guard(State().lock);
  return State().enumerations;
}

void SetDeviceNotifications(bool available) { Changes().available = available; }

uint64_t DeviceChangeGeneration() { return Changes().generation.load(); }

int DeviceChangeWatches() {
  std::lock_guard guard(Changes().callbacksLock);
  return Changes().watches;
}

void SetBluetoothRadios(bool available, int radioCount) {
  std::lock_guard guard(State().lock);
  State().radiosAvailable = available;
  State().radioCount = radioCount;
}

// Little-endian UTF-16 in a zero-filled buffer, for ASCII only: AB with size 6 gives the hex bytes
// 41 00 42 00 00 00. Characters that do not fit whole are dropped, so size 3 keeps only A.
Bytes Utf16Serial(const std::string& ascii, size_t size) {
  Bytes bytes(size, 0);
  for (size_t i = 0; i < ascii.size() && 2 * i + 1 < size; ++i) bytes[2 * i] = static_cast<uint8_t>(ascii[i]);
  return bytes;
}

}  // namespace Sim

}  // namespace Korvalin::Native
