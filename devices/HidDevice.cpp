#include "devices/HidDevice.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "base/Text.h"
#include "native/Console.h"
#include "settings/Log.h"

namespace Brackenfold::InputDevices {

namespace Native = Korvalin::Native;

namespace {

std::string Hex4(int value) {
  char text[8];
  // The mask keeps the result at four digits, so it fits the buffer: 0x54C gives "054C".
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value) & 0xFFFF);
  return text;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

void ConsoleLine(const std::string& text) { Native::ConsoleWrite(text + "\n"); }

std::u16string Utf16Units(std::span<const uint8_t> buffer) {
  std::u16string units;
  // Joins byte pairs low byte first, so 0x4D 0x00 becomes 'M'. The i + 1 bound drops an odd last
  // byte and copes with an empty buffer.
  for (size_t i = 0; i + 1 < buffer.size(); i += 2)
    units += static_cast<char16_t>(buffer[i] | (buffer[i + 1] << 8));
  return units;
}

}  // namespace

void AppLogger::LogToGui(const std::string&, bool) {}

std::string Extensions::ToUTF8String(std::span<const uint8_t> buffer) {
  // Without a NUL, find returns the end and the whole buffer becomes the text.
  const auto end = std::find(buffer.begin(), buffer.end(), uint8_t{0});
  return std::string(buffer.begin(), end);
}

std::string Extensions::ToUTF16String(std::span<const uint8_t> buffer) {
  std::u16string units = Utf16Units(buffer);
  const auto nul = units.find(u'\0');
  if (nul != std::u16string::npos) units.resize(nul);
  return Korvalin::Text::Utf16ToUtf8(units);
}

HidDeviceAttributes HidDeviceAttributes::From(const Native::HidAttributesRecord& record) {
  HidDeviceAttributes a;
  a.VendorId = record.VendorID;
  a.ProductId = record.ProductID;
  a.Version = static_cast<int16_t>(record.VersionNumber);
  a.VendorHexId = "0x" + Hex4(a.VendorId);
  a.ProductHexId = "0x" + Hex4(a.ProductId);
  return a;
}

HidDevice::HidDevice(std::optional<std::string> devicePath, std::string description, std::string parentPath)
    : devicePath_(devicePath.value_or("")),
      hasPath_(devicePath.has_value()),
      description_(std::move(description)),
      parentPath_(std::move(parentPath)) {
  // Filled first, so the early returns below leave usable zeros, with both hex ids reading
  // "0x0000".
  attributes_ = HidDeviceAttributes::From({});
  capabilities_ = {};
  if (!hasPath_) return;  // no interface detail: nothing can be opened
  try {
    auto query = Native::OpenHidHandle(devicePath_, false, true);
    if (!query.handle) return;
    Native::HidAttributesRecord attributes{};
    // A failed query does not stop construction: the error code is kept, the attributes stay zero,
    // and the capabilities are still asked for.
    if (const auto result = query.handle->GetAttributes(attributes); !result) lastError_ = result.error;
    attributes_ = HidDeviceAttributes::From(attributes);
    Native::HidCapsRecord caps{};
    if (const auto result = query.handle->GetCaps(caps))
      capabilities_ = caps;
    else
      lastError_ = result.error;
    query.handle->Close();
  } catch (const std::exception& e) {
    ConsoleLine(e.what());
    throw HidDeviceError("Error querying HID device '" + devicePath_ + "'.");
  }
}

HidDevice::~HidDevice() { Dispose(); }

std::string HidDevice::ToString() const {
  return "VendorID=" + attributes_.VendorHexId + ", ProductID=" + attributes_.ProductHexId +
         ", Version=" + std::to_string(attributes_.Version) + ", DevicePath=" + devicePath_;
}

// The returned copy shares ownership, so the handle object outlives a CloseDevice on another
// thread until the caller is done with it.
std::shared_ptr<Native::HidHandle> HidDevice::Handle() const {
  std::lock_guard guard(handleLock_);
  return handle_;
}

void HidDevice::OpenDevice(bool isExclusive) {
  if (IsOpen()) return;
  try {
    std::lock_guard guard(handleLock_);
    // A handle that is still usable is kept, for example one that a control write created earlier;
    // a closed one is dropped and replaced.
    if (!handle_ || handle_->IsClosed()) {
      handle_.reset();
      if (hasPath_) handle_ = Native::OpenHidHandle(devicePath_, isExclusive, false).handle;
    }
    // Failing to get a handle does not throw by itself: the device just stays not open, so callers
    // must check IsOpen(). Only an exception becomes a HidDeviceError.
    isOpen_ = handle_ != nullptr;
    isExclusive_ = isExclusive;
  } catch (const std::exception&) {
    isOpen_ = false;
    throw HidDeviceError("Error opening HID device.");
  }
}

void HidDevice::OpenFileStream(int /*reportSize*/) {
  std::lock_guard guard(handleLock_);
  // Opens nothing new; it only marks the existing handle as ready for reads and interrupt writes.
  // Without a live handle the flag stays false and no error is reported.
  if (!streamOpen_ && handle_ && !handle_->IsClosed()) streamOpen_ = true;
}

bool HidDevice::IsFileStreamOpen() const {
  std::lock_guard guard(handleLock_);
  return streamOpen_ && handle_ && !handle_->IsClosed();
}

void HidDevice::CancelIO() {
  if (!IsOpen()) return;
  if (auto handle = Handle()) handle->CancelIo();
}

void HidDevice::CloseDevice() {
  if (!IsOpen()) return;
  std::shared_ptr<Native::HidHandle> handle;
  {
    std::lock_guard guard(handleLock_);
    // Checked again under the lock, because two threads can both pass the first test; only one of
    // them may take the handle.
    if (!isOpen_) return;
    handle = std::move(handle_);
    streamOpen_ = false;
    isOpen_ = false;
  }
  ConsoleLine("Close fs");
  if (handle && !handle->IsClosed()) {
    // Pending calls of other threads fail now; the system handle goes with the last caller.
    handle->Close();
    ConsoleLine("Close sh");
  }
}

void HidDevice::Dispose() {
  // Cancelling must come first, since CloseDevice clears the open flag and CancelIO does nothing
  // once that is false.
  CancelIO();
  CloseDevice();
}

HidDevice::ReadStatus HidDevice::ReadWithFileStream(std::span<uint8_t> inputBuffer) {
  std::shared_ptr<Native::HidHandle> handle;
  {
    std::lock_guard guard(handleLock_);
    // Only the copy is made under the lock. Holding it through the blocking read would stall
    // CancelIO and CloseDevice, the very calls meant to end that read.
    if (streamOpen_) handle = handle_;
  }
  if (!handle) return ReadStatus::ReadError;
  const auto result = handle->Read(inputBuffer);
  if (result.status != Native::HidIoStatus::Ok) {
    lastError_ = result.error;
    return ReadStatus::ReadError;
  }
  // A read that succeeds with zero bytes is reported as NoDataRead and leaves the last error code
  // untouched.
  return result.bytes > 0 ? ReadStatus::Success : ReadStatus::NoDataRead;
}

HidDevice::ReadStatus HidDevice::ReadWithFileStream(std::span<uint8_t> inputBuffer, int timeoutMs) {
  std::shared_ptr<Native::HidHandle> handle;
  {
    std::lock_guard guard(handleLock_);
    if (streamOpen_ && handle_ && !handle_->IsClosed()) handle = handle_;
  }
  if (!handle) return ReadStatus::ReadError;
  // The timed read cancels and drains its request on time-out before returning, so the
  // buffer is never written after this call has returned.
  const auto result = handle->ReadTimed(inputBuffer, static_cast<uint32_t>(std::max(timeoutMs, 0)));
  switch (result.status) {
    case Native::HidIoStatus::Ok:
      return result.bytes > 0 ? ReadStatus::Success : ReadStatus::NoDataRead;
    case Native::HidIoStatus::TimedOut:
      return ReadStatus::WaitTimedOut;
    case Native::HidIoStatus::Failed:
      break;
  }
  lastError_ = result.error;
  return ReadStatus::ReadError;
}

bool HidDevice::WriteOutputReportViaInterrupt(std::span<const uint8_t> outputBuffer, int timeoutMs) {
  std::shared_ptr<Native::HidHandle> handle;
  {
    std::lock_guard guard(handleLock_);
    if (streamOpen_ && handle_ && !handle_->IsClosed()) handle = handle_;
  }
  if (!handle) return false;
  // Bounded: a pad that stops taking reports must not hold the writing thread (an input
  // thread, or discovery with the registry's lock) for ever.
  const auto result = handle->Write(outputBuffer, static_cast<uint32_t>(std::max(timeoutMs, 0)));
  if (result.status == Native::HidIoStatus::TimedOut) {
    lastError_ = kWriteTimedOutError;
    Korvalin::Log::WriteLine("HID device {0}: an output report was not taken within {1} ms; the write was cancelled",
                             Korvalin::Log::Args{devicePath_, std::to_string(timeoutMs)});
    return false;
  }
  if (result.status != Native::HidIoStatus::Ok) {
    lastError_ = result.error;
    return false;
  }
  return true;
}

void HidDevice::StopReads() {
  if (auto handle = Handle()) handle->StopReads();
}

void HidDevice::ResumeReads() {
  if (auto handle = Handle()) handle->ResumeReads();
}

bool HidDevice::WriteOutputReportViaControl(std::span<const uint8_t> outputBuffer) {
  std::shared_ptr<Native::HidHandle> handle;
  {
    std::lock_guard guard(handleLock_);
    // Opens a handle on demand, so this works without OpenDevice. Doing it under the lock stops
    // two callers from each opening one. The stream flag is not set, so reads still need
    // OpenFileStream.
    if (!handle_ && hasPath_) handle_ = Native::OpenHidHandle(devicePath_, true, false).handle;
    handle = handle_;
  }
  if (!handle) return false;
  return Remember(handle->SetOutputReport(outputBuffer));
}

bool HidDevice::Remember(Native::HidResult result) {
  // Success does not clear the stored code, so LastErrorCode() means something only after a call
  // has reported failure.
  if (!result) lastError_ = result.error;
  return result.Ok();
}

bool HidDevice::WriteFeatureReport(std::span<const uint8_t> data) {
  if (!IsOpen()) return false;
  auto handle = Handle();
  return handle && Remember(handle->SetFeature(data));
}

bool HidDevice::readFeatureData(std::span<uint8_t> inputBuffer) {
  auto handle = Handle();
  return handle && Remember(handle->GetFeature(inputBuffer));
}

bool HidDevice::SetNumInputBuffers(uint32_t count) {
  auto handle = Handle();
  return handle && Remember(handle->SetNumInputBuffers(count));
}

std::string HidDevice::ReadSerial(uint8_t reportId) {
  // The cache also holds a generated serial, so a pad that failed once is not asked again until
  // resetSerial().
  if (serial_) return *serial_;
  if (capabilities_.InputReportByteLength == 64) {
    std::vector<uint8_t> buffer(64, 0);
    // HID feature requests take the report id in the first byte of the buffer, which is why the
    // address starts at index 1.
    buffer[0] = reportId;
    if (readFeatureData(buffer)) {
      char text[18];
      // The address bytes are stored in reverse: 01 02 03 04 05 06 at indexes 1 to 6 print as
      // "06:05:04:03:02:01". That is 17 characters, plus the NUL that fills the buffer.
      std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", buffer[6], buffer[5], buffer[4], buffer[3],
                    buffer[2], buffer[1]);
      serial_ = text;
    }
  } else {
    std::vector<uint8_t> buffer(126, 0);
    auto handle = Handle();
    if (handle && Remember(handle->GetSerialNumberString(buffer))) {
      std::u16string units = Utf16Units(buffer);
      // Removes every NUL, not just the tail, so the unused part of the buffer does not count
      // towards the length. "a1b2c3d4e5f6" then becomes "A1:B2:C3:D4:E5:F6"; text of any other
      // length leaves the serial unset and leads to the fallback.
      std::erase(units, u'\0');
      // Twelve characters of the string, not twelve bytes of its UTF-8 form.
      if (units.size() == 12) {
        std::string mac;
        for (size_t i = 0; i < 12; i += 2) {
          if (i) mac += ':';
          mac += Upper(Korvalin::Text::Utf16ToUtf8(std::u16string_view(units).substr(i, 2)));
        }
        serial_ = mac;
      }
    }
  }
  if (!serial_) {
    AppLogger::LogToGui("WARNING: Failed to read serial# from a gamepad (" + attributes_.VendorHexId + "/" +
                            attributes_.ProductHexId +
                            "). Generating MAC address from a device path. From now on you should connect this gamepad "
                            "always into the same USB port or BT pairing host to keep the same device path.",
                        true);
    serial_ = GenerateFakeHwSerial();
  }
  return *serial_;
}

void HidDevice::resetSerial() { serial_.reset(); }

// Builds the text from the path alone where it can, so the same path gives the same serial. For
// example, a path ending in "&pid_05c4#7&1a2b3c&0&0000#{...}" splits into parts whose last three
// are "1a2b3c", "0" and "0000". They join to "1A2B3C0", are padded to "1A2B3C000000", and come out
// as "1A:2B:3C:00:00:00".
std::string HidDevice::GenerateFakeHwSerial() const {
  try {
    std::string path = devicePath_;
    const auto brace = path.rfind('{');
    // Cuts only at the last brace, which drops a trailing interface GUID; braces of an earlier
    // GUID are stripped by the next step.
    if (brace != std::string::npos) path.resize(brace);
    std::erase_if(path, [](char c) { return c == '#' || c == '-' || c == '{' || c == '}'; });
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
      const auto amp = path.find('&', start);
      // The piece is stored before the end test, so even an empty path yields one part and parts[n
      // - 1] is valid.
      parts.push_back(path.substr(start, amp == std::string::npos ? std::string::npos : amp - start));
      if (amp == std::string::npos) break;
      start = amp + 1;
    }
    auto trimZeros = [](const std::string& s) {
      const auto first = s.find_first_not_of('0');
      // "0003" becomes "3", while a part made only of zeros becomes empty.
      return first == std::string::npos ? std::string() : s.substr(first);
    };
    const size_t n = parts.size();
    std::string text;
    if (n >= 3)
      text = Upper(parts[n - 3]) + Upper(parts[n - 2]) + Upper(trimZeros(parts[n - 1]));
    else
      text = Hex4(attributes_.VendorId) + Hex4(attributes_.ProductId) + Upper(trimZeros(parts[n - 1]));
    if (text.empty()) return "00:00:00:00:00:00";
    // Padding and cutting together guarantee exactly twelve characters, which the pair loop below
    // relies on. Longer text keeps its beginning and loses its end.
    if (text.size() < 12) text.append(12 - text.size(), '0');
    text.resize(12);
    std::string mac;
    for (size_t i = 0; i < 12; i += 2) {
      if (i) mac += ':';
      mac += text.substr(i, 2);
    }
    return mac;
  } catch (const std::exception& e) {
    AppLogger::LogToGui("ERROR: Failed to generate runtime MAC address from device path " + devicePath_ + ". " + e.what(),
                        true);
    return "00:00:00:00:00:00";
  }
}

}  // namespace Brackenfold::InputDevices
