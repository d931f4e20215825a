#include "HidFeeder.h"

#include <algorithm>

namespace Korvalin::E2e {

namespace S = KorvalinHidStandin;

namespace {

// How often a streaming pad repeats its report (a pad reports every few milliseconds; the
// Switch family's limit drops reports closer than 5 ms).
constexpr DWORD kStreamPeriodMs = 8;
constexpr DWORD kPipeBuffer = 65536;
constexpr size_t kMessageLimit = 8192;

std::filesystem::path StandinFolder() { return TestBinaryFolder() / L"hid_standin"; }

std::vector<std::pair<std::filesystem::path, std::wstring>> StandinFiles() {
  auto files = XInputStubFiles();  // Wine's own XInput library would load Wine's HID libraries
  files.emplace_back(StandinFolder() / L"hid.dll", L"hid.dll");
  files.emplace_back(StandinFolder() / L"setupapi.dll", L"setupapi.dll");
  files.emplace_back(StandinFolder() / L"bthprops.cpl", L"bthprops.cpl");
  return files;
}

// Waits for an overlapped call on `pipe` to finish within `timeoutMs` (cancelling it after),
// or until `stop` is set; true when it completed, with its byte count.
bool Finish(HANDLE pipe, OVERLAPPED& ov, DWORD timeoutMs, HANDLE stop, DWORD& bytes) {
  HANDLE waits[2] = {ov.hEvent, stop};
  const DWORD woke = WaitForMultipleObjects(stop ? 2 : 1, waits, FALSE, timeoutMs);
  if (woke != WAIT_OBJECT_0) CancelIoEx(pipe, &ov);
  return GetOverlappedResult(pipe, &ov, &bytes, TRUE) != FALSE;
}

// Starts an overlapped call; false when it failed at once.
bool Started(BOOL result) { return result || GetLastError() == ERROR_IO_PENDING || GetLastError() == ERROR_MORE_DATA; }

}  // namespace

struct PadFeeder::Connection {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  OVERLAPPED read{};
  Bytes buffer = Bytes(kMessageLimit);
  bool reading = false;
  bool dead = false;
};

PadFeeder::PadFeeder(S::Pad pad) : pad_(std::move(pad)) {
  stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  listen_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!Listen()) ADD_FAILURE() << "cannot serve the pipe of " << pad_.name << ": error " << GetLastError();
  thread_ = std::thread([this] { Run(); });
}

PadFeeder::~PadFeeder() {
  Unplug();
  CloseHandle(listen_.hEvent);
  CloseHandle(wake_);
  CloseHandle(stop_);
}

bool PadFeeder::Listen() {
  ResetEvent(listen_.hEvent);
  listenPipe_ = CreateNamedPipeW(pad_.DevicePath().c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                 PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES,
                                 kPipeBuffer, 0, 0, nullptr);
  if (listenPipe_ == INVALID_HANDLE_VALUE) return false;
  if (!ConnectNamedPipe(listenPipe_, &listen_)) {
    if (GetLastError() == ERROR_PIPE_CONNECTED) SetEvent(listen_.hEvent);
    else if (GetLastError() != ERROR_IO_PENDING) return false;
  }
  return true;
}

void PadFeeder::StartRead(Connection& c) {
  if (c.dead || c.reading) return;
  if (!c.read.hEvent) c.read.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ResetEvent(c.read.hEvent);
  c.reading = Started(ReadFile(c.pipe, c.buffer.data(), static_cast<DWORD>(c.buffer.size()), nullptr, &c.read));
  if (!c.reading) c.dead = true;
}

void PadFeeder::Deliver(Connection& c, const Bytes& report) {
  if (c.dead) return;
  OVERLAPPED ov{};
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD bytes = 0;
  if (!Started(WriteFile(c.pipe, report.data(), static_cast<DWORD>(report.size()), nullptr, &ov)) ||
      !Finish(c.pipe, ov, 1000, nullptr, bytes))
    c.dead = GetLastError() != ERROR_OPERATION_ABORTED;
  CloseHandle(ov.hEvent);
}

void PadFeeder::DeliverAll(const Bytes& report) {
  // Every open handle gets it: a handle opened only to ask the attributes is closed unread.
  for (auto& c : connections_) Deliver(*c, report);
}

void PadFeeder::Close(Connection& c) {
  if (c.reading) {
    CancelIoEx(c.pipe, &c.read);
    DWORD bytes = 0;
    GetOverlappedResult(c.pipe, &c.read, &bytes, TRUE);
    c.reading = false;
  }
  DisconnectNamedPipe(c.pipe);
  CloseHandle(c.pipe);
  if (c.read.hEvent) CloseHandle(c.read.hEvent);
  c.pipe = INVALID_HANDLE_VALUE;
  c.read.hEvent = nullptr;
  c.dead = true;
}

void PadFeeder::ApplyReading() {
  for (auto& c : connections_) {
    if (reading_)
      StartRead(*c);
    else if (c->reading)
      CancelIoEx(c->pipe, &c->read);  // its completion comes through its event
  }
}

void PadFeeder::Run() {
  ULONGLONG nextStream = GetTickCount64();
  for (;;) {
    std::vector<HANDLE> waits{stop_, wake_};
    if (listenPipe_ != INVALID_HANDLE_VALUE) waits.push_back(listen_.hEvent);
    const size_t firstRead = waits.size();
    std::vector<Connection*> readers;
    {
      std::lock_guard guard(lock_);
      for (auto& c : connections_)
        if (c->reading) {
          waits.push_back(c->read.hEvent);
          readers.push_back(c.get());
        }
    }
    const ULONGLONG now = GetTickCount64();
    const DWORD timeout = nextStream > now ? static_cast<DWORD>(nextStream - now) : 0;
    const DWORD woke = WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, timeout);
    if (woke == WAIT_OBJECT_0) break;
    if (woke == WAIT_FAILED) {
      ADD_FAILURE() << "the feeder of " << pad_.name << " cannot wait: error " << GetLastError();
      break;
    }
    std::lock_guard guard(lock_);
    if (woke == WAIT_TIMEOUT || GetTickCount64() >= nextStream) {
      if (!streamed_.empty()) DeliverAll(streamed_);
      nextStream = GetTickCount64() + kStreamPeriodMs;
    }
    if (woke == WAIT_OBJECT_0 + 1) {
      ApplyReading();
    } else if (woke != WAIT_TIMEOUT && woke - WAIT_OBJECT_0 == firstRead - 1 && listenPipe_ != INVALID_HANDLE_VALUE) {
      auto c = std::make_unique<Connection>();
      c->pipe = listenPipe_;
      listenPipe_ = INVALID_HANDLE_VALUE;
      if (reading_) StartRead(*c);
      connections_.push_back(std::move(c));
      if (!Listen()) listenPipe_ = INVALID_HANDLE_VALUE;
    } else if (woke != WAIT_TIMEOUT && woke - WAIT_OBJECT_0 >= firstRead && woke - WAIT_OBJECT_0 < waits.size()) {
      Connection& c = *readers[woke - WAIT_OBJECT_0 - firstRead];
      DWORD bytes = 0;
      const bool ok = GetOverlappedResult(c.pipe, &c.read, &bytes, FALSE) || GetLastError() == ERROR_MORE_DATA;
      const DWORD error = GetLastError();
      c.reading = false;
      if (ok) {
        const Bytes report(c.buffer.begin(), c.buffer.begin() + bytes);
        written_.push_back(report);
        if (responder_)
          for (const auto& answer : responder_(report)) Deliver(c, answer);
      } else if (error != ERROR_OPERATION_ABORTED) {
        c.dead = true;  // the handle was closed
      }
      if (reading_) StartRead(c);
    }
    for (auto& c : connections_)
      if (c->dead && c->pipe != INVALID_HANDLE_VALUE) Close(*c);
    std::erase_if(connections_, [](const auto& c) { return c->pipe == INVALID_HANDLE_VALUE; });
  }
  std::lock_guard guard(lock_);
  for (auto& c : connections_) Close(*c);
  connections_.clear();
  if (listenPipe_ != INVALID_HANDLE_VALUE) {
    CancelIoEx(listenPipe_, &listen_);
    DWORD bytes = 0;
    GetOverlappedResult(listenPipe_, &listen_, &bytes, TRUE);
    CloseHandle(listenPipe_);
    listenPipe_ = INVALID_HANDLE_VALUE;
  }
}

void PadFeeder::AnswerFeature(uint8_t reportId, Bytes report) {
  std::lock_guard guard(lock_);
  features_[reportId] = std::move(report);
}

void PadFeeder::SetResponder(Responder responder) {
  std::lock_guard guard(lock_);
  responder_ = std::move(responder);
}

void PadFeeder::Stream(Bytes report) {
  std::lock_guard guard(lock_);
  streamed_ = std::move(report);
  DeliverAll(streamed_);
}

void PadFeeder::Silence() {
  std::lock_guard guard(lock_);
  streamed_.clear();
}

void PadFeeder::StopReading() {
  reading_ = false;
  SetEvent(wake_);
}

void PadFeeder::ResumeReading() {
  reading_ = true;
  SetEvent(wake_);
}

void PadFeeder::Unplug() {
  SetEvent(stop_);
  if (thread_.joinable()) thread_.join();
}

size_t PadFeeder::Connections() const {
  std::lock_guard guard(lock_);
  return connections_.size();
}

std::vector<Bytes> PadFeeder::Written() const {
  std::lock_guard guard(lock_);
  return written_;
}

std::vector<std::pair<S::Op, Bytes>> PadFeeder::ControlReports() const {
  std::lock_guard guard(lock_);
  return control_;
}

std::vector<uint8_t> PadFeeder::FeaturesRead() const {
  std::lock_guard guard(lock_);
  return featuresRead_;
}

std::optional<Bytes> PadFeeder::Feature(uint8_t reportId) {
  std::lock_guard guard(lock_);
  featuresRead_.push_back(reportId);
  const auto it = features_.find(reportId);
  if (it == features_.end()) return std::nullopt;
  return it->second;
}

void PadFeeder::RecordControl(S::Op op, Bytes report) {
  std::lock_guard guard(lock_);
  control_.emplace_back(op, std::move(report));
}

// ------------------------------------------------------------------ the stand-ins

HidStandIns::HidStandIns()
    : files_(StandinFiles()), override_({L"hid", L"setupapi", L"bthprops.cpl", L"xinput1_4", L"xinput1_3"}) {
  ok_ = files_.Complete() && override_.Ok();
  for (const auto& [file, name] : StandinFiles())
    if (!std::filesystem::exists(file)) {
      ADD_FAILURE() << "missing " << Narrow(file.wstring());
      ok_ = false;
    }
  stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  WritePadsFile();
  // A few instances, so that callers on several threads seldom wait for one another.
  for (int i = 0; i < 4; ++i) control_.emplace_back([this] { ServeControl(); });
}

HidStandIns::~HidStandIns() {
  {
    std::lock_guard guard(lock_);
    listed_.clear();
  }
  WritePadsFile();
  for (auto& pad : pads_) pad->Unplug();
  SetEvent(stop_);
  for (auto& thread : control_) thread.join();
  CloseHandle(stop_);
  DeleteFileW(S::PadsFile().c_str());
}

PadFeeder& HidStandIns::Plug(const S::Pad& pad) {
  auto feeder = std::make_unique<PadFeeder>(pad);
  PadFeeder& plugged = *feeder;
  {
    std::lock_guard guard(lock_);
    pads_.push_back(std::move(feeder));
    listed_.push_back(&plugged);
  }
  WritePadsFile();
  return plugged;
}

void HidStandIns::Unplug(PadFeeder& pad) {
  {
    std::lock_guard guard(lock_);
    std::erase(listed_, &pad);
  }
  WritePadsFile();
  pad.Unplug();
}

void HidStandIns::WritePadsFile() {
  std::vector<S::Pad> pads;
  {
    std::lock_guard guard(lock_);
    for (const auto* pad : listed_) pads.push_back(pad->Description());
  }
  // Written aside and moved in place, so a reader never sees half a list.
  const std::wstring file = S::PadsFile(), aside = file + L".new";
  if (!WriteFileText(aside, S::Format(pads)) ||
      !MoveFileExW(aside.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    ADD_FAILURE() << "cannot write the pads file: error " << GetLastError();
}

std::string HidStandIns::Answer(const std::string& request) {
  const std::string refused(1, '\0');
  const size_t nul = request.find('\0');
  if (request.size() < 2 || nul == std::string::npos || nul + 1 >= request.size()) return refused;
  const auto op = static_cast<S::Op>(request[0]);
  const std::string name = request.substr(1, nul - 1);
  Bytes report(request.begin() + static_cast<std::ptrdiff_t>(nul) + 1, request.end());
  PadFeeder* pad = nullptr;
  {
    std::lock_guard guard(lock_);
    for (auto* listed : listed_)
      if (listed->Description().name == name) pad = listed;
  }
  if (!pad) return refused;
  if (op != S::Op::GetFeature) {
    pad->RecordControl(op, std::move(report));
    return std::string(1, '\1');
  }
  const auto answer = pad->Feature(report[0]);
  if (!answer) return refused;
  return std::string(1, '\1') + std::string(answer->begin(), answer->end());
}

void HidStandIns::ServeControl() {
  OVERLAPPED ov{};
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  while (WaitForSingleObject(stop_, 0) == WAIT_TIMEOUT) {
    HANDLE pipe = CreateNamedPipeW(S::kControlPipe, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES,
                                   kPipeBuffer, kPipeBuffer, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
      ADD_FAILURE() << "cannot serve the control pipe: error " << GetLastError();
      break;
    }
    DWORD bytes = 0;
    ResetEvent(ov.hEvent);
    bool connected = ConnectNamedPipe(pipe, &ov) || GetLastError() == ERROR_PIPE_CONNECTED;
    if (!connected && GetLastError() == ERROR_IO_PENDING) connected = Finish(pipe, ov, INFINITE, stop_, bytes);
    if (connected) {
      std::string request(kMessageLimit, '\0');
      ResetEvent(ov.hEvent);
      if (Started(ReadFile(pipe, request.data(), static_cast<DWORD>(request.size()), nullptr, &ov)) &&
          Finish(pipe, ov, 2000, stop_, bytes)) {
        request.resize(bytes);
        const std::string answer = Answer(request);
        ResetEvent(ov.hEvent);
        if (Started(WriteFile(pipe, answer.data(), static_cast<DWORD>(answer.size()), nullptr, &ov)))
          Finish(pipe, ov, 2000, stop_, bytes);
        // The caller reads the answer, then closes its end: its closing ends this read.
        char rest[16];
        ResetEvent(ov.hEvent);
        if (Started(ReadFile(pipe, rest, sizeof rest, nullptr, &ov))) Finish(pipe, ov, 2000, stop_, bytes);
      }
    }
    DisconnectNamedPipe(pipe);
    CloseHandle(pipe);
  }
  CloseHandle(ov.hEvent);
}

}  // namespace Korvalin::E2e
