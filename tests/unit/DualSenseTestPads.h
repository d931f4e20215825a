#pragma once
// The DualSense tests' pads (tests/support/DualSensePads.h) with the DualShock 4 tests'
// fixture and waits.
#include "devices/drivers/DualSenseDevice.h"
#include "tests/support/DualSensePads.h"
#include "tests/unit/Ds4TestPads.h"
