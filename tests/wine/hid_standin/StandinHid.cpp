// A stand-in hid.dll for end-to-end tests: the attributes, capabilities and serial of the
// virtual pads in the pads file, told apart by the name of the pipe behind a handle; feature
// and control-path output reports go to the test's feeder through the control pipe.
#include <windows.h>

#include <hidsdi.h>
#include <hidpi.h>

#include <algorithm>
#include <cstring>

#include "HidStandin.h"

namespace {

namespace S = KorvalinHidStandin;

constexpr uint32_t kPreparsedMagic = 0x4B485044;  // "KHPD"
struct Preparsed {
  uint32_t magic;
  HIDP_CAPS caps;
};

// The pipe name behind a handle: "\name" from the file-name query.
std::string PipeName(HANDLE handle) {
  // The buffer is read as a FILE_NAME_INFO, hence the alignment. A name too long for it makes the
  // query fail and so counts as no name.
  alignas(FILE_NAME_INFO) char buffer[1024] = {};
  if (!GetFileInformationByHandleEx(handle, FileNameInfo, buffer, sizeof buffer - sizeof(wchar_t))) return {};
  const auto* info = reinterpret_cast<const FILE_NAME_INFO*>(buffer);
  // FileNameLength counts bytes, not characters, and the name need not end in a NUL, so the length
  // is passed explicitly.
  std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
  if (!name.empty() && name[0] == L'\\') name.erase(0, 1);
  return std::string(name.begin(), name.end());
}

// Calls ReadPads anew each time instead of keeping a copy, and returns its own copy of the match.
// An empty pipe name matches no pad, not even one whose own name is empty.
std::optional<S::Pad> PadOf(HANDLE handle) {
  const std::string name = PipeName(handle);
  for (auto& pad : S::ReadPads())
    if (!name.empty() && pad.name == name) return pad;
  SetLastError(ERROR_DEVICE_NOT_CONNECTED);
  return std::nullopt;
}

// One request to the feeder and its answer; the pipe serves one caller at a time.
std::optional<std::string> Transact(const std::string& request) {
  // A busy pipe is tried again up to 400 times with waits of at most 50 ms, so a call gives up
  // after roughly 20 seconds. The open has to be repeated after each wait, because another caller
  // can take the freed pipe first.
  for (int attempt = 0; attempt < 400; ++attempt) {
    HANDLE pipe = CreateFileW(S::kControlPipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
      if (GetLastError() != ERROR_PIPE_BUSY) return std::nullopt;
      WaitNamedPipeW(S::kControlPipe, 50);
      continue;
    }
    // In message mode one ReadFile returns one whole answer. An answer over 8192 bytes makes the
    // read fail and ends as nullopt.
    DWORD mode = PIPE_READMODE_MESSAGE;
    SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
    DWORD n = 0;
    std::string answer(8192, '\0');
    const bool ok = WriteFile(pipe, request.data(), static_cast<DWORD>(request.size()), &n, nullptr) &&
                    ReadFile(pipe, answer.data(), static_cast<DWORD>(answer.size()), &n, nullptr);
    CloseHandle(pipe);
    if (!ok) return std::nullopt;
    // By now n holds the count from ReadFile, which replaced the one from WriteFile.
    answer.resize(n);
    return answer;
  }
  return std::nullopt;
}

// Carries the feature and output report calls. The request is the operation byte, the pad's name,
// a NUL and the report: for "pad1" and 64 report bytes, 1 + 4 + 1 + 64 = 70 bytes. In the answer a
// first byte of 1 means success, and what follows is report data.
BOOLEAN Control(S::Op op, HANDLE handle, void* report, ULONG length, bool answered) {
  const auto pad = PadOf(handle);
  if (!pad) return FALSE;
  if (!report || length == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string request(1, static_cast<char>(op));
  request += pad->name;
  // Appended as a character, since a "\0" literal would add nothing. It marks where the name ends;
  // the report after it may hold zero bytes of its own.
  request += '\0';
  request.append(static_cast<const char*>(report), length);
  const auto answer = Transact(request);
  if (!answer || answer->empty() || (*answer)[0] != 1) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  // Only a get writes to the caller's buffer. With a length of 64 and an answer of 38 bytes, 37
  // are copied and the other 27 zeroed, so no request bytes remain.
  if (answered) {
    auto* out = static_cast<char*>(report);
    const size_t n = std::min<size_t>(answer->size() - 1, length);
    std::memcpy(out, answer->data() + 1, n);
    std::memset(out + n, 0, length - n);
  }
  return TRUE;
}

}  // namespace

extern "C" {

void WINAPI Standin_GetHidGuid(GUID* guid) {
  *guid = {0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
}

BOOLEAN WINAPI Standin_GetAttributes(HANDLE handle, HIDD_ATTRIBUTES* attributes) {
  const auto pad = PadOf(handle);
  if (!pad || !attributes) return FALSE;
  attributes->Size = sizeof *attributes;
  attributes->VendorID = pad->vendorId;
  attributes->ProductID = pad->productId;
  attributes->VersionNumber = pad->version;
  return TRUE;
}

BOOLEAN WINAPI Standin_GetPreparsedData(HANDLE handle, PHIDP_PREPARSED_DATA* data) {
  const auto pad = PadOf(handle);
  if (!pad || !data) return FALSE;
  // Zeroed memory leaves the capabilities not set below at 0. The block belongs to the caller
  // until Standin_FreePreparsedData.
  auto* block = static_cast<Preparsed*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(Preparsed)));
  if (!block) return FALSE;
  block->magic = kPreparsedMagic;
  block->caps.UsagePage = pad->usagePage;
  block->caps.Usage = pad->usage;
  block->caps.InputReportByteLength = pad->inputLength;
  block->caps.OutputReportByteLength = pad->outputLength;
  block->caps.FeatureReportByteLength = pad->featureLength;
  block->caps.NumberFeatureDataIndices = pad->featureDataIndices;
  block->caps.NumberLinkCollectionNodes = 1;
  *data = reinterpret_cast<PHIDP_PREPARSED_DATA>(block);
  return TRUE;
}

BOOLEAN WINAPI Standin_FreePreparsedData(PHIDP_PREPARSED_DATA data) {
  auto* block = reinterpret_cast<Preparsed*>(data);
  if (!block || block->magic != kPreparsedMagic) return FALSE;
  block->magic = 0;
  return HeapFree(GetProcessHeap(), 0, block) ? TRUE : FALSE;
}

// Needs no handle, as the block carries its own copy of the capabilities. HIDP_STATUS_SUCCESS is
// not zero, so callers have to compare with it by name.
NTSTATUS WINAPI Standin_GetCaps(PHIDP_PREPARSED_DATA data, HIDP_CAPS* caps) {
  const auto* block = reinterpret_cast<const Preparsed*>(data);
  if (!block || block->magic != kPreparsedMagic || !caps) return HIDP_STATUS_INVALID_PREPARSED_DATA;
  *caps = block->caps;
  return HIDP_STATUS_SUCCESS;
}

BOOLEAN WINAPI Standin_GetFeature(HANDLE handle, void* report, ULONG length) {
  return Control(S::Op::GetFeature, handle, report, length, true);
}

BOOLEAN WINAPI Standin_SetFeature(HANDLE handle, void* report, ULONG length) {
  return Control(S::Op::SetFeature, handle, report, length, false);
}

BOOLEAN WINAPI Standin_SetOutputReport(HANDLE handle, void* report, ULONG length) {
  return Control(S::Op::SetOutputReport, handle, report, length, false);
}

BOOLEAN WINAPI Standin_GetSerialNumberString(HANDLE handle, void* buffer, ULONG length) {
  const auto pad = PadOf(handle);
  if (!pad) return FALSE;
  if (pad->serial.empty()) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  const std::wstring serial = S::Widen(pad->serial);
  // The length is in bytes and includes the NUL: a serial of 6 characters needs (6 + 1) * 2 = 14.
  // A shorter buffer is refused and left untouched.
  const size_t bytes = (serial.size() + 1) * sizeof(wchar_t);
  if (!buffer || length < bytes) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, serial.c_str(), bytes);
  return TRUE;
}

// Checks the range and the handle but stores nothing, so the count has no effect on later reads.
BOOLEAN WINAPI Standin_SetNumInputBuffers(HANDLE handle, ULONG count) {
  if (count < 2 || count > 512) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return PadOf(handle) ? TRUE : FALSE;
}

}  // extern "C"
