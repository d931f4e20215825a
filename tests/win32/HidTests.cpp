// The Windows HID road under Wine: no pads reach Wine here, so enumeration must run through
// SetupAPI and hid.dll and find nothing without error; the overlapped I/O of a device handle
// is exercised on a named pipe, which CreateFileW opens the same way.
#include <windows.h>

#include <dbt.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "devices/DS4Devices.h"
#include "devices/HidDevices.h"
#include "native/Hid.h"

namespace Native = Korvalin::Native;
using namespace Brackenfold::InputDevices;

TEST(Win32Hid, EnumerationRunsAndFindsNoPads) {
  const auto found = Native::EnumerateHidInterfaces();
  EXPECT_EQ(found.error, 0u);
  for (const auto& info : found.interfaces) EXPECT_TRUE(info.path.has_value());
  EXPECT_TRUE(HidDevices::EnumerateDS4(DS4Devices::SupportedDevices()).empty());
  DS4Devices::findControllers();
  EXPECT_TRUE(DS4Devices::getDS4Controllers().empty());
  DS4Devices::stopControllers();
}

TEST(Win32Hid, MissingBluetoothRadioLibraryFailsOnlyThatCall) {
  const auto radios = Native::FindBluetoothRadios();
  if (!radios.available) {
    EXPECT_TRUE(radios.radios.empty());
    EXPECT_NE(radios.error, 0u);
  }
  // The HID calls still work afterwards.
  EXPECT_EQ(Native::EnumerateHidInterfaces().error, 0u);
}

TEST(Win32Hid, OpeningAMissingDeviceGivesAnInvalidHandle) {
  const auto opened = Native::OpenHidHandle("\\\\?\\hid#vid_054c&pid_05c4#0&0&0#{4d1e55b2-f16f-11cf-88cb-001111000030}", false, false);
  EXPECT_EQ(opened.handle, nullptr);
  EXPECT_NE(opened.error, 0u);
  HidDevice device("\\\\?\\hid#nothing-here", "", "");
  EXPECT_EQ(device.Attributes().VendorId, 0);
  EXPECT_EQ(device.Capabilities().InputReportByteLength, 0);
  device.OpenDevice(false);
  EXPECT_FALSE(device.IsOpen());
}

namespace {
// The notification thread's message-only window, if one exists.
HWND DeviceChangeWindow() { return FindWindowExW(HWND_MESSAGE, nullptr, L"KorvalinDeviceChanges", nullptr); }

// What the system sends the window when a device interface of `cls` arrives.
LRESULT SendArrival(HWND window, const GUID& cls) {
  DEV_BROADCAST_DEVICEINTERFACE_W arrival{};
  arrival.dbcc_size = sizeof arrival;
  arrival.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  arrival.dbcc_classguid = cls;
  return SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&arrival));
}
}  // namespace

TEST(Win32Hid, DeviceChangeWatchStartsItsThreadOnceAndStopsItWithTheLastWatch) {
  // No device can be plugged in here: the test sends the window what the system would.
  const GUID hid = {0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
  const GUID xusb = {0xec87f1e3, 0xc13b, 0x4100, {0xb5, 0xf7, 0x8b, 0x84, 0xd5, 0x42, 0x60, 0xcb}};
  const GUID volume = {0x53f5630d, 0xb6bf, 0x11d0, {0x94, 0xf2, 0x00, 0xa0, 0xc9, 0x1e, 0xfb, 0x8b}};
  for (int round = 0; round < 2; ++round) {  // a second start after a full stop works the same
    SCOPED_TRACE(round);
    EXPECT_EQ(DeviceChangeWindow(), nullptr);
    std::atomic<int> calls{0};
    auto first = Native::WatchDeviceChanges([&] { ++calls; });
    auto second = Native::WatchDeviceChanges();
    const auto start = first->Generation();
    ASSERT_TRUE(start.has_value()) << "device notifications are set up";
    EXPECT_EQ(second->Generation(), start);
    const HWND window = DeviceChangeWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(FindWindowExW(HWND_MESSAGE, window, L"KorvalinDeviceChanges", nullptr), nullptr) << "one thread, one window";

    SendArrival(window, hid);
    EXPECT_EQ(first->Generation(), *start + 1);
    EXPECT_EQ(calls.load(), 1);
    SendArrival(window, xusb);
    EXPECT_EQ(second->Generation(), *start + 2);
    SendArrival(window, volume);  // another class of device: no change
    EXPECT_EQ(first->Generation(), *start + 2);
    EXPECT_EQ(calls.load(), 2);

    first.reset();  // its callback is gone; the thread stays for the other watch
    ASSERT_EQ(DeviceChangeWindow(), window);
    SendArrival(window, hid);
    EXPECT_EQ(second->Generation(), *start + 3);
    EXPECT_EQ(calls.load(), 2);
    second.reset();  // the last watch: window destroyed, thread joined
    EXPECT_EQ(DeviceChangeWindow(), nullptr);
  }
}

namespace {
struct Pipe {
  HANDLE server = INVALID_HANDLE_VALUE;
  std::string path;
  explicit Pipe(const char* name) : path(std::string("\\\\.\\pipe\\") + name) {
    server = CreateNamedPipeA(path.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1,
                              4096, 4096, 0, nullptr);
  }
  ~Pipe() {
    if (server != INVALID_HANDLE_VALUE) CloseHandle(server);
  }
};
}  // namespace

TEST(Win32Hid, OverlappedReadsWritesTimeOutsAndCancel) {
  Pipe pipe("korvalin-hid-test");
  ASSERT_NE(pipe.server, INVALID_HANDLE_VALUE);
  auto opened = Native::OpenHidHandle(pipe.path, false, false);
  ASSERT_NE(opened.handle, nullptr) << opened.error;
  auto& handle = *opened.handle;

  uint8_t buffer[8] = {};
  // Nothing arrives: the timed read times out, and has been cancelled before it returns.
  EXPECT_EQ(handle.ReadTimed(buffer, 50).status, Native::HidIoStatus::TimedOut);

  const uint8_t report[4] = {1, 2, 3, 4};
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(pipe.server, report, 4, &written, nullptr));
  const auto read = handle.ReadTimed(buffer, 2000);
  EXPECT_EQ(read.status, Native::HidIoStatus::Ok);
  EXPECT_EQ(read.bytes, 4u);
  EXPECT_EQ(buffer[3], 4);

  // The interrupt-path write reaches the other end.
  const uint8_t out[3] = {5, 6, 7};
  EXPECT_EQ(handle.Write(out, 2000).status, Native::HidIoStatus::Ok);
  uint8_t got[3] = {};
  DWORD n = 0;
  ASSERT_TRUE(ReadFile(pipe.server, got, 3, &n, nullptr));
  EXPECT_EQ(got[2], 7);

  // A blocking read ends when another thread cancels it.
  std::atomic<int> status{-1};
  std::thread reader([&] { status = static_cast<int>(handle.Read(buffer).status); });
  for (int i = 0; i < 200 && status == -1; ++i) {
    handle.CancelIo();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  reader.join();
  EXPECT_EQ(status, static_cast<int>(Native::HidIoStatus::Failed));

  // A stopped reader: a read issued after the stop fails at once, until reads resume.
  handle.StopReads();
  EXPECT_EQ(handle.Read(buffer).status, Native::HidIoStatus::Failed);
  handle.ResumeReads();
  ASSERT_TRUE(WriteFile(pipe.server, report, 4, &written, nullptr));
  EXPECT_EQ(handle.ReadTimed(buffer, 2000).status, Native::HidIoStatus::Ok);
  // The same request record serves read after read.
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(WriteFile(pipe.server, report, 4, &written, nullptr));
    ASSERT_EQ(handle.Read(buffer).bytes, 4u) << i;
  }

  // After Close every call fails at once.
  handle.Close();
  EXPECT_EQ(handle.Read(buffer).status, Native::HidIoStatus::Failed);
  EXPECT_EQ(handle.Write(out, 2000).status, Native::HidIoStatus::Failed);
}

TEST(Win32Hid, AWriteTheOtherEndDoesNotTakeTimesOutAndIsCancelled) {
  // A pipe with a small buffer whose server never reads: writes pend once it is full.
  const std::string path = "\\\\.\\pipe\\korvalin-hid-stall";
  HANDLE server = CreateNamedPipeA("\\\\.\\pipe\\korvalin-hid-stall", PIPE_ACCESS_DUPLEX,
                                   PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 64, 64, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  auto opened = Native::OpenHidHandle(path, false, false);
  ASSERT_NE(opened.handle, nullptr) << opened.error;
  auto& handle = *opened.handle;
  const std::vector<uint8_t> report(64, 0x11);
  Native::HidIoResult result;
  int writes = 0;
  const auto started = std::chrono::steady_clock::now();
  for (; writes < 64; ++writes) {
    result = handle.Write(report, 100);
    if (result.status != Native::HidIoStatus::Ok) break;
  }
  EXPECT_EQ(result.status, Native::HidIoStatus::TimedOut) << "after " << writes << " writes, error " << result.error;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  // Reads are untouched by the cancelled write.
  uint8_t buffer[8] = {};
  EXPECT_EQ(handle.ReadTimed(buffer, 50).status, Native::HidIoStatus::TimedOut);
  handle.Close();
  CloseHandle(server);
}
