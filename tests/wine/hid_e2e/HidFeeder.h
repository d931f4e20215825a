#pragma once
// The test's side of the stand-in HID libraries (tests/wine/hid_standin): HidStandIns puts
// them into the prefix's 32-bit system folder for Korvalin.exe alone, writes the pads file and
// serves the control pipe; each PadFeeder holds the server end of one virtual pad's pipe, as
// the pad itself would be: it sends input reports (one message each, repeated while it
// streams, as a pad reports on its own), records every report written to it, answers feature
// reads, and is unplugged by closing its pipe.
//
// Every wait takes a time-out; nothing here blocks for ever.
#include <windows.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "StandIns.h"
#include "hid_standin/HidStandin.h"

namespace Korvalin::E2e {

using Bytes = std::vector<uint8_t>;

class PadFeeder {
 public:
  // The pad's answers to a report written to it (sent back as input reports, in order).
  using Responder = std::function<std::vector<Bytes>(const Bytes& written)>;

  explicit PadFeeder(KorvalinHidStandin::Pad pad);
  ~PadFeeder();
  PadFeeder(const PadFeeder&) = delete;
  PadFeeder& operator=(const PadFeeder&) = delete;

  const KorvalinHidStandin::Pad& Description() const { return pad_; }

  void AnswerFeature(uint8_t reportId, Bytes report);
  void SetResponder(Responder responder);

  // The report the pad sends now and again every few milliseconds, until the next Stream or
  // Silence.
  void Stream(Bytes report);
  // The pad stays connected but sends nothing.
  void Silence();
  // The pad stops reading what is written to it (a write then waits), or reads again.
  void StopReading();
  void ResumeReading();
  // Closes every handle's pipe and takes no new one: the pad is gone.
  void Unplug();

  size_t Connections() const;
  // Every report written to the pad's handle (WriteFile), in order.
  std::vector<Bytes> Written() const;
  // Every feature and control-path output report set through hid.dll, with its operation.
  std::vector<std::pair<KorvalinHidStandin::Op, Bytes>> ControlReports() const;
  // The ids of the feature reports read, in order.
  std::vector<uint8_t> FeaturesRead() const;

  // For the control pipe.
  std::optional<Bytes> Feature(uint8_t reportId);
  void RecordControl(KorvalinHidStandin::Op op, Bytes report);

 private:
  struct Connection;
  void Run();
  bool Listen();
  void StartRead(Connection& c);
  void Deliver(Connection& c, const Bytes& report);
  void DeliverAll(const Bytes& report);
  void ApplyReading();
  void Close(Connection& c);

  const KorvalinHidStandin::Pad pad_;
  mutable std::mutex lock_;  // guards everything below but the events and the thread
  std::map<uint8_t, Bytes> features_;
  Responder responder_;
  Bytes streamed_;
  std::vector<Bytes> written_;
  std::vector<std::pair<KorvalinHidStandin::Op, Bytes>> control_;
  std::vector<uint8_t> featuresRead_;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::atomic<bool> reading_{true};
  HANDLE listenPipe_ = INVALID_HANDLE_VALUE;
  OVERLAPPED listen_{};
  HANDLE stop_ = nullptr;
  HANDLE wake_ = nullptr;
  std::thread thread_;
};

class HidStandIns {
 public:
  HidStandIns();
  ~HidStandIns();
  HidStandIns(const HidStandIns&) = delete;
  HidStandIns& operator=(const HidStandIns&) = delete;

  bool Ok() const { return ok_; }
  // Lists a pad and starts feeding it.
  PadFeeder& Plug(const KorvalinHidStandin::Pad& pad);
  // Takes the pad out of the list, then closes its pipe.
  void Unplug(PadFeeder& pad);

 private:
  void WritePadsFile();
  void ServeControl();
  std::string Answer(const std::string& request);

  bool ok_ = false;
  InstalledSystemFiles files_;
  KorvalinDllOverride override_;
  std::mutex lock_;
  std::vector<std::unique_ptr<PadFeeder>> pads_;
  std::vector<PadFeeder*> listed_;
  HANDLE stop_ = nullptr;
  std::vector<std::thread> control_;
};

}  // namespace Korvalin::E2e
