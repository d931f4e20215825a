#pragma once
// The DualShock 4 tests' fixture and waits, over the pads of tests/support/Ds4Pads.h.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "devices/DS4Devices.h"
#include "native/sim/SimConsole.h"
#include "native/sim/SimHid.h"
#include "native/sim/SimTime.h"
#include "tests/support/Ds4Pads.h"

namespace Ds4Test {

// Waits for a condition with a generous time-out; never a fixed sleep.
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// On fake time: moves the clock in steps until `condition` holds; returns the fake time it
// took, or -1 ms when `limit` passed first.
inline std::chrono::milliseconds AdvanceUntil(const std::function<bool()>& condition, std::chrono::milliseconds step,
                                              std::chrono::milliseconds limit) {
  for (std::chrono::milliseconds done{0}; done <= limit; done += step) {
    if (condition()) return done;
    Sim::AdvanceTime(step, std::chrono::milliseconds(200));
  }
  return std::chrono::milliseconds(-1);
}

// Every test starts and ends with an empty registry and HID stack.
class PadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Brackenfold::InputDevices::DS4Devices::stopControllers();
    Sim::ResetHid();
  }
  void TearDown() override {
    Brackenfold::InputDevices::DS4Devices::stopControllers();
    Sim::ResetHid();
    Sim::TakeConsoleOutput();
  }

  // Discovers the one pad plugged and returns its driver.
  std::shared_ptr<Brackenfold::InputDevices::DS4Device> DiscoverOne() {
    Brackenfold::InputDevices::DS4Devices::findControllers();
    auto pads = Brackenfold::InputDevices::DS4Devices::getDS4Controllers();
    EXPECT_EQ(pads.size(), 1u);
    return pads.empty() ? nullptr : pads.front();
  }

  // Feeds one report and waits until the pad has finished its cycle.
  static bool FeedAndWait(Sim::VirtualPad& pad, Brackenfold::InputDevices::DS4Device& device, const Bytes& report) {
    const uint64_t before = pad.ReportsDelivered();
    pad.FeedInput(report);
    if (!pad.WaitForReportsDelivered(before + 1, std::chrono::seconds(10))) return false;
    // The read has completed; the cycle ends when the pad blocks in its next read (or stops).
    return WaitFor([&] { return pad.WaitForBlockedRead(std::chrono::milliseconds(1)) || device.IsDisconnecting(); });
  }
};

}  // namespace Ds4Test
