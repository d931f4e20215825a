#pragma once
// What the stand-in HID libraries (hid.dll, setupapi.dll, bthprops.cpl of this folder) and the
// test that drives them share: the pads file, which lists the virtual pads, and the control
// pipe, through which the stand-in hid.dll asks the test's feeder for the feature reports it
// answers and hands it the feature and output reports written through hid.dll.
//
// The pads file ("korvalin-hid-pads.txt" in the temporary folder) holds one pad per line,
// fields "key=value" separated by tabs. A pad's device path is the named pipe
// \\.\pipe\<name>, whose server end the feeder holds: one message per input report; a
// WriteFile on the pad's handle reaches the feeder as one message; closing the server end is
// an unplug. The stand-ins read the file again on every listing and every call, so a pad
// taken out of it is gone at once.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace KorvalinHidStandin {

inline constexpr wchar_t kControlPipe[] = L"\\\\.\\pipe\\korvalin-hid-standin-control";

inline std::wstring PadsFile() {
  wchar_t folder[MAX_PATH];
  const DWORD n = GetTempPathW(MAX_PATH, folder);
  return std::wstring(folder, n > 0 && n < MAX_PATH ? n : 0) + L"korvalin-hid-pads.txt";
}

struct Pad {
  std::string name;  // the pipe's name (ASCII)
  uint16_t vendorId = 0, productId = 0, version = 0x0100;
  std::string serial;  // what HidD_GetSerialNumberString gives; empty: the call fails
  uint16_t usagePage = 1, usage = 5;
  uint16_t inputLength = 0, outputLength = 0, featureLength = 0, featureDataIndices = 0;
  std::string description = "HID-compliant game controller";  // UTF-8
  std::string parent;  // the parent's instance id; empty: none

  std::wstring DevicePath() const { return L"\\\\.\\pipe\\" + std::wstring(name.begin(), name.end()); }
};

// One control request: the operation, the pad's name, a NUL, then the report (byte 0 its id).
// The answer: one status byte (1: done), then for GetFeature the report.
enum class Op : uint8_t { GetFeature = 'G', SetFeature = 'S', SetOutputReport = 'O' };

namespace Detail {
inline std::string Field(const std::string& key, const std::string& value) { return key + "=" + value + "\t"; }
inline std::string Number(unsigned value) { return std::to_string(value); }
}  // namespace Detail

inline std::string Format(const std::vector<Pad>& pads) {
  using Detail::Field;
  using Detail::Number;
  std::string text;
  for (const auto& p : pads) {
    text += Field("name", p.name) + Field("vid", Number(p.vendorId)) + Field("pid", Number(p.productId)) +
            Field("version", Number(p.version)) + Field("serial", p.serial) + Field("usagepage", Number(p.usagePage)) +
            Field("usage", Number(p.usage)) + Field("input", Number(p.inputLength)) +
            Field("output", Number(p.outputLength)) + Field("feature", Number(p.featureLength)) +
            Field("featureindices", Number(p.featureDataIndices)) + Field("description", p.description) +
            Field("parent", p.parent) + "\n";
  }
  return text;
}

inline std::vector<Pad> Parse(const std::string& text) {
  std::vector<Pad> pads;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    Pad p;
    size_t at = 0;
    while (at < line.size()) {
      size_t tab = line.find('\t', at);
      if (tab == std::string::npos) tab = line.size();
      const std::string field = line.substr(at, tab - at);
      at = tab + 1;
      const size_t eq = field.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = field.substr(0, eq), value = field.substr(eq + 1);
      auto number = [&] { return static_cast<uint16_t>(std::strtoul(value.c_str(), nullptr, 0)); };
      if (key == "name") p.name = value;
      else if (key == "vid") p.vendorId = number();
      else if (key == "pid") p.productId = number();
      else if (key == "version") p.version = number();
      else if (key == "serial") p.serial = value;
      else if (key == "usagepage") p.usagePage = number();
      else if (key == "usage") p.usage = number();
      else if (key == "input") p.inputLength = number();
      else if (key == "output") p.outputLength = number();
      else if (key == "feature") p.featureLength = number();
      else if (key == "featureindices") p.featureDataIndices = number();
      else if (key == "description") p.description = value;
      else if (key == "parent") p.parent = value;
    }
    if (!p.name.empty()) pads.push_back(p);
  }
  return pads;
}

// The pads the file lists now (none when there is no file).
inline std::vector<Pad> ReadPads() {
  HANDLE file = CreateFileW(PadsFile().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string text;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
  CloseHandle(file);
  return Parse(text);
}

inline std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

}  // namespace KorvalinHidStandin
