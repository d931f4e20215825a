// HID device access on the simulated stack: construction, opening and closing, reads with
// and without time-out, writes, feature reports, the MAC text and buffer text decoding.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "devices/HidDevice.h"
#include "devices/HidDevices.h"
#include "devices/DS4Devices.h"
#include "native/sim/SimConsole.h"
#include "native/sim/SimHid.h"
#include "native/sim/SimTime.h"
#include "tests/unit/Ds4TestPads.h"

using namespace Brackenfold::InputDevices;
namespace Sim = Korvalin::Native::Sim;
using Bytes = std::vector<uint8_t>;

namespace {

// SetUp and TearDown both reset the simulated HID stack and drain the console text, because that
// state belongs to the process and not to a test: pads left plugged would change the enumeration
// counts, and old lines would break the exact console comparisons.
class HidDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sim::ResetHid();
    Sim::TakeConsoleOutput();
  }
  void TearDown() override {
    Sim::ResetHid();
    Sim::TakeConsoleOutput();
  }
  // Sets only the path and capabilities, so vendor id, product id and the rest keep the defaults
  // of VirtualPadConfig. Tests that need other ids, a refused open or a serial string fill in
  // their own config.
  std::shared_ptr<Sim::VirtualPad> Plug(std::string path, Korvalin::Native::HidCapsRecord caps = Sim::Ds4UsbCaps()) {
    Sim::VirtualPadConfig c;
    c.path = std::move(path);
    c.caps = caps;
    return Sim::PlugPad(c);
  }
};

}  // namespace

TEST_F(HidDeviceTest, ConstructionReadsAttributesAndCapabilities) {
  Sim::VirtualPadConfig c;
  c.path = "dev-1";
  // The version is read back as a signed 16-bit number: 0x8001 is 32769, and 32769 - 65536 =
  // -32767, in the attribute as well as in the ToString text.
  c.version = 0x8001;
  c.caps = Sim::Ds4BluetoothCaps();
  auto pad = Sim::PlugPad(c);
  HidDevice device("dev-1", "Wireless Controller", "parent");
  EXPECT_EQ(device.Attributes().VendorId, 0x054C);
  EXPECT_EQ(device.Attributes().Version, -32767);
  EXPECT_EQ(device.ToString(), "VendorID=0x054C, ProductID=0x05C4, Version=-32767, DevicePath=dev-1");
  EXPECT_EQ(device.Capabilities().InputReportByteLength, 547);
  EXPECT_EQ(device.Capabilities().NumberFeatureDataIndices, 22);
  EXPECT_EQ(pad->OpenHandles(), 0);  // the query handle is closed again
  // The constructor's query must not count as a read/write open, so merely listing a pad does not
  // take it for input and output.
  EXPECT_EQ(pad->ReadWriteOpens(), 0);
  EXPECT_FALSE(device.IsOpen());
}

TEST_F(HidDeviceTest, UnopenableInterfaceConstructsWithZeros) {
  Sim::VirtualPadConfig c;
  c.path = "denied";
  c.openable = false;
  c.caps = Sim::Ds4UsbCaps();
  Sim::PlugPad(c);
  // Two different failures must look alike: "denied" is plugged in but refuses to open, "gone" was
  // never plugged in. Neither raises; the attributes and capabilities stay zero and a later
  // OpenDevice leaves the device closed.
  for (const char* path : {"denied", "gone"}) {
    HidDevice device(path, "", "");
    EXPECT_EQ(device.Attributes().VendorId, 0);
    EXPECT_EQ(device.Attributes().ProductId, 0);
    EXPECT_EQ(device.Capabilities().InputReportByteLength, 0);
    EXPECT_EQ(device.Capabilities().Usage, 0);
    device.OpenDevice(false);
    EXPECT_FALSE(device.IsOpen());
  }
  // A device without a path is also allowed and gives the same zeros.
  HidDevice noPath(std::nullopt, "", "");
  EXPECT_EQ(noPath.Attributes().VendorId, 0);
}

TEST_F(HidDeviceTest, QueryErrorRaisesAndEnumerationSkipsThatInterface) {
  Sim::VirtualPadConfig broken;
  broken.path = "broken";
  broken.queryThrows = true;
  broken.caps = Sim::Ds4UsbCaps();
  Sim::PlugPad(broken);
  auto good = Plug("good");
  // This line proves that the constructor raises; the try block below only checks the text and
  // would pass unnoticed if nothing were thrown.
  EXPECT_THROW(HidDevice("broken", "", ""), HidDeviceError);
  try {
    HidDevice device("broken", "", "");
  } catch (const HidDeviceError& e) {
    EXPECT_STREQ(e.what(), "Error querying HID device 'broken'.");
  }
  // The broken interface was plugged in first, so finding "good" shows that enumeration goes on
  // past the error and does not let it out to the caller.
  const auto found = HidDevices::EnumerateDS4(DS4Devices::SupportedDevices());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->DevicePath(), "good");
}

// Four interfaces, two matches. "vendor-collection" has the pad's ids but the wrong usage and is
// left out; "ds3-emulation" has that same usage and is accepted through its vendor and product id;
// "mouse" has the pad's capabilities but ids that are not supported.
TEST_F(HidDeviceTest, EnumerationMatchesUsageOrVendorDefinedRows) {
  auto caps = Sim::Ds4UsbCaps();
  Plug("pad", caps);
  caps.Usage = 0x01;  // a vendor collection of the same pad
  caps.UsagePage = 0xFF00;
  Plug("vendor-collection", caps);
  Sim::VirtualPadConfig emu;
  emu.path = "ds3-emulation";
  emu.vendorId = 0x7331;
  emu.productId = 0x0001;
  emu.caps = caps;
  Sim::PlugPad(emu);
  Sim::VirtualPadConfig other;
  other.path = "mouse";
  other.vendorId = 0x046D;
  other.productId = 0xC077;
  other.caps = Sim::Ds4UsbCaps();
  Sim::PlugPad(other);
  const auto found = HidDevices::EnumerateDS4(DS4Devices::SupportedDevices());
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]->DevicePath(), "pad");
  EXPECT_EQ(found[1]->DevicePath(), "ds3-emulation");
  // EnumerateDevices applies none of this filtering and counts all four.
  EXPECT_EQ(HidDevices::EnumerateDevices().size(), 4u);
}

TEST_F(HidDeviceTest, OpenCloseAndTheirConsoleLines) {
  auto pad = Plug("dev");
  HidDevice device("dev", "", "");
  // Closing a device that was never opened prints nothing, so the two lines expected further down
  // come from the one real close.
  device.CloseDevice();
  EXPECT_EQ(Sim::TakeConsoleOutput(), "");
  device.OpenDevice(false);
  ASSERT_TRUE(device.IsOpen());
  device.OpenDevice(true);  // no effect while open
  EXPECT_FALSE(device.IsExclusive());
  EXPECT_EQ(pad->ReadWriteOpens(), 1);
  const Bytes report{5, 1, 2};
  // OpenDevice alone is not enough for interrupt writes: they go through the stream that
  // OpenFileStream creates. Without it the write returns false and nothing reaches the pad.
  EXPECT_FALSE(device.WriteOutputReportViaInterrupt(report, 0));  // no stream yet
  EXPECT_EQ(pad->OutputReportCount(), 0u);
  device.OpenFileStream(64);
  EXPECT_TRUE(device.IsFileStreamOpen());
  EXPECT_TRUE(device.WriteOutputReportViaInterrupt(report, 0));
  EXPECT_EQ(pad->OutputReports().at(0), report);
  device.CloseDevice();
  // The exact text also fixes the order of closing, the "fs" line before the "sh" line.
  EXPECT_EQ(Sim::TakeConsoleOutput(), "Close fs\nClose sh\n");
  EXPECT_FALSE(device.IsOpen());
  EXPECT_EQ(pad->OpenHandles(), 0);
  // After closing, reads and writes report failure through their return values and do not throw.
  EXPECT_FALSE(device.WriteFeatureReport(report));
  std::vector<uint8_t> buffer(64);
  EXPECT_EQ(device.ReadWithFileStream(buffer), HidDevice::ReadStatus::ReadError);
  device.CloseDevice();  // twice is harmless
  device.OpenDevice(false);  // a closed device opens again
  EXPECT_TRUE(device.IsOpen());
}

TEST_F(HidDeviceTest, ReadsWithTimeOutCancelAndUnplug) {
  auto pad = Plug("dev");
  HidDevice device("dev", "", "");
  device.OpenDevice(false);
  device.OpenFileStream(64);
  // The 0xEE filling makes a write into the buffer visible: after a time-out the first byte must
  // still hold it.
  std::vector<uint8_t> buffer(64, 0xEE);
  EXPECT_EQ(device.ReadWithFileStream(buffer, 20), HidDevice::ReadStatus::WaitTimedOut);
  EXPECT_EQ(buffer[0], 0xEE);  // untouched
  pad->FeedInput({0x01, 0x7F});
  EXPECT_EQ(device.ReadWithFileStream(buffer, 5000), HidDevice::ReadStatus::Success);
  EXPECT_EQ(buffer[1], 0x7F);
  // A read that completes with no bytes has a status of its own, apart from a time-out and from an
  // error.
  pad->FeedEmptyRead();
  EXPECT_EQ(device.ReadWithFileStream(buffer), HidDevice::ReadStatus::NoDataRead);

  std::atomic<int> status{-1};
  std::thread reader([&] { status = static_cast<int>(device.ReadWithFileStream(buffer)); });
  // Waits until the read is really blocked, so that CancelIO meets a pending read and does not
  // race with the thread's start. The join comes before status is checked and before the buffer is
  // used again.
  ASSERT_TRUE(pad->WaitForBlockedRead(std::chrono::seconds(10)));
  device.CancelIO();
  reader.join();
  EXPECT_EQ(status, static_cast<int>(HidDevice::ReadStatus::ReadError));

  std::thread reader2([&] { status = static_cast<int>(device.ReadWithFileStream(buffer)); });
  ASSERT_TRUE(pad->WaitForBlockedRead(std::chrono::seconds(10)));
  // Unplugging ends the blocked read with the same status as a cancel, so the error code is
  // checked as well.
  Sim::UnplugPad(pad);
  reader2.join();
  EXPECT_EQ(status, static_cast<int>(HidDevice::ReadStatus::ReadError));
  EXPECT_EQ(device.LastErrorCode(), 1167u);
}

TEST_F(HidDeviceTest, FeatureAndControlReports) {
  auto pad = Plug("dev");
  HidDevice device("dev", "", "");
  // No OpenFileStream in this test: feature reports and control output work on the opened device
  // alone.
  device.OpenDevice(false);
  pad->SetFeatureReport(0x02, {0x02, 0xAB});
  std::vector<uint8_t> buffer(41, 0);
  // The first byte of the buffer selects the report to read, and the answer overwrites the same
  // buffer. Report 0x02 was given to the pad and succeeds; 0x03 was not, so that read returns
  // false.
  buffer[0] = 0x02;
  EXPECT_TRUE(device.readFeatureData(buffer));
  EXPECT_EQ(buffer[1], 0xAB);
  buffer[0] = 0x03;
  EXPECT_FALSE(device.readFeatureData(buffer));
  EXPECT_TRUE(device.WriteFeatureReport(Bytes{0x14, 1}));
  EXPECT_EQ(pad->FeatureWrites().size(), 1u);
  EXPECT_TRUE(device.WriteOutputReportViaControl(Bytes{0x01, 2}));
  EXPECT_EQ(pad->ControlOutputReports().size(), 1u);
}

TEST_F(HidDeviceTest, SerialFromFeatureReportStringOrPath) {
  // USB: feature report 0x12, address least significant byte first.
  auto usb = Plug("usb");
  // Byte 0 is the report id; bytes 1 to 6 are read backwards, so 0x56 ... 0x1C becomes 1C:...:56.
  usb->SetFeatureReport(0x12, {0x12, 0x56, 0x34, 0x12, 0xB8, 0xA0, 0x1C});
  HidDevice usbDevice("usb", "", "");
  usbDevice.OpenDevice(false);
  EXPECT_EQ(usbDevice.ReadSerial(0x12), "1C:A0:B8:12:34:56");
  usb->SetFeatureReport(0x12, {0x12, 1, 2, 3, 4, 5, 6});
  // The cached text wins over both the changed report and the different report id passed here;
  // only resetSerial makes the next call read the pad again.
  EXPECT_EQ(usbDevice.ReadSerial(0x09), "1C:A0:B8:12:34:56");  // cached
  usbDevice.resetSerial();
  EXPECT_EQ(usbDevice.ReadSerial(0x12), "06:05:04:03:02:01");

  // Bluetooth: the serial-number string; a string of another length gives the path-derived
  // text (here vendor and product id, then the path "btN").
  // Lengths count characters: eleven with one beyond ASCII (twelve bytes in UTF-8) is too short.
  struct Case {
    std::u16string serial;
    std::string mac;
  } cases[] = {{u"1ca0b8123456", "1C:A0:B8:12:34:56"},
               {u"1ca0b812345", "05:4C:02:68:BT:10"},
               {u"1ca0b81234567", "05:4C:02:68:BT:20"},
               {u"1ca0b81234\u00e9", "05:4C:02:68:BT:30"}};
  int n = 0;
  for (const auto& c : cases) {
    Sim::VirtualPadConfig config;
    // The number becomes part of the expected text: "bt1" gives the digits 054C, 0268 and BT1,
    // filled with a zero to twelve, hence 05:4C:02:68:BT:10. Since n is raised here, the failure
    // message shows one more than the path's number.
    config.path = "bt" + std::to_string(n++);
    config.caps = Sim::Ds4BluetoothCaps();
    config.productId = 0x0268;
    // The serial is laid out as UTF-16 with the low byte first; the zeros left after it end the
    // string.
    Bytes serial(126, 0);
    for (size_t i = 0; i < c.serial.size(); ++i) {
      serial[2 * i] = static_cast<uint8_t>(c.serial[i] & 0xFF);
      serial[2 * i + 1] = static_cast<uint8_t>(c.serial[i] >> 8);
    }
    config.serialString = serial;
    Sim::PlugPad(config);
    HidDevice device(config.path, "", "");
    device.OpenDevice(false);
    EXPECT_EQ(device.ReadSerial(0x12), c.mac) << n;
  }
}

// The text is twelve upper-case characters. "abc0" has no '&' parts, so the vendor and product id
// come first. Too many characters are cut, as with yyyyyyyy and zzzz from the next part; too few
// are filled with zeros, down to all zeros for "&&".
TEST_F(HidDeviceTest, PathDerivedSerial) {
  struct Case {
    std::string path;
    uint16_t pid;
    std::string mac;
  } cases[] = {
      {"\\\\?\\hid#vid_054c&pid_0268#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}", 0x0268,
       "1A:2B:3C:4D:00:00"},
      {"abc0", 0x0268, "05:4C:02:68:AB:C0"},
      {"x&yyyyyyyy&zzzzzzzz&123456789", 0x0268, "YY:YY:YY:YY:ZZ:ZZ"},
      {"&&", 0x0268, "00:00:00:00:00:00"},
  };
  for (const auto& c : cases) {
    Sim::VirtualPadConfig config;
    config.path = c.path;
    config.productId = c.pid;
    config.caps = Sim::Ds4UsbCaps();
    Sim::PlugPad(config);
    // The device is not opened: the path and the ids read by the constructor suffice. The pad must
    // still be plugged in, or the ids would be zero and the "abc0" case would fail.
    HidDevice device(c.path, "", "");
    EXPECT_EQ(device.GenerateFakeHwSerial(), c.mac) << c.path;
  }
}

TEST_F(HidDeviceTest, BufferText) {
  std::vector<uint8_t> wide(1024, 0);
  const std::u16string name = u"Wireless Controller";
  for (size_t i = 0; i < name.size(); ++i) wide[2 * i] = static_cast<uint8_t>(name[i]);
  // The name has 19 characters, so its NUL takes bytes 38 and 39 and the 'x' lands at byte 42,
  // behind it.
  wide[2 * name.size() + 4] = 'x';  // after the NUL: ignored
  EXPECT_EQ(Extensions::ToUTF16String(wide), "Wireless Controller");
  std::vector<uint8_t> narrow(1024, 0);
  const std::string text = "Caf\xC3\xA9";
  std::copy(text.begin(), text.end(), narrow.begin());
  EXPECT_EQ(Extensions::ToUTF8String(narrow), text);
  // Without a NUL the decoding stops at the end of the buffer: four bytes give two characters.
  const std::vector<uint8_t> noNul{'a', 0, 'b', 0};
  EXPECT_EQ(Extensions::ToUTF16String(noNul), "ab");
}

TEST_F(HidDeviceTest, AWriteThePadDoesNotTakeIsCancelledAfterItsTimeOutAndLogged) {
  Sim::FakeTimeScope fake;
  auto pad = Plug("stalling");
  HidDevice device("stalling", "", "");
  device.OpenDevice(false);
  device.OpenFileStream(64);
  pad->StallWrites(true);
  Sim::TakeConsoleOutput();
  const Bytes report{5, 1, 2};
  // -1 means the write has not returned yet, 0 that it failed and 1 that it succeeded.
  std::atomic<int> result{-1};
  std::thread writer([&] { result = device.WriteOutputReportViaInterrupt(report, 3000) ? 1 : 0; });
  // The clock may only be moved once the write is stalled. Advanced earlier, the 3000 ms would
  // start from the later time and the two steps below, 2999 and 1, would no longer meet the limit
  // exactly.
  ASSERT_TRUE(Ds4Test::WaitFor([&] { return pad->StalledWrites() == 1; }));
  Sim::AdvanceTime(std::chrono::milliseconds(2999));
  EXPECT_EQ(result.load(), -1);  // still within its time
  Sim::AdvanceTime(std::chrono::milliseconds(1), std::chrono::milliseconds(50));
  writer.join();
  EXPECT_EQ(result.load(), 0);  // a timed-out write counts as failed
  EXPECT_EQ(device.LastErrorCode(), HidDevice::kWriteTimedOutError);
  EXPECT_EQ(pad->TimedOutWrites(), 1u);
  EXPECT_EQ(pad->OutputReportCount(), 0u);
  EXPECT_NE(Sim::TakeConsoleOutput().find("HID device stalling: an output report was not taken within 3000 ms"),
            std::string::npos);
  // Taking reports again, the pad gets the next one.
  pad->StallWrites(false);
  // The same device and stream are used without reopening, so a timed-out write must leave both
  // usable. The count of 1 shows that the cancelled report is not delivered late.
  EXPECT_TRUE(device.WriteOutputReportViaInterrupt(report, 3000));
  EXPECT_EQ(pad->OutputReportCount(), 1u);
}

TEST_F(HidDeviceTest, AReadIssuedAfterTheReaderWasStoppedFailsAtOnceUntilReadsResume) {
  auto pad = Plug("stopped");
  HidDevice device("stopped", "", "");
  device.OpenDevice(false);
  device.OpenFileStream(64);
  std::vector<uint8_t> buffer(64, 0);
  // The stop lands before the read is issued (no report will ever come): the read must not
  // block, or whoever stops the reader waits for ever.
  device.StopReads();
  EXPECT_EQ(device.ReadWithFileStream(buffer), HidDevice::ReadStatus::ReadError);
  device.ResumeReads();
  pad->FeedInput(Bytes(64, 1));
  EXPECT_EQ(device.ReadWithFileStream(buffer), HidDevice::ReadStatus::Success);
  // A stop also ends a read already waiting; writes go on.
  std::atomic<int> status{-1};
  // ResumeReads was called above, so this read can block; the wait makes sure that StopReads finds
  // it pending.
  std::thread reader([&] { status = static_cast<int>(device.ReadWithFileStream(buffer)); });
  ASSERT_TRUE(pad->WaitForBlockedRead(std::chrono::seconds(10)));
  device.StopReads();
  reader.join();
  EXPECT_EQ(status.load(), static_cast<int>(HidDevice::ReadStatus::ReadError));
  // Reads are still stopped here, which shows that StopReads leaves the write side alone.
  EXPECT_TRUE(device.WriteOutputReportViaInterrupt(Bytes{5, 1}, 3000));
}
