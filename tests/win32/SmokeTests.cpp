/*
 * Passes when the Wine version query returns a value, as under Wine.
 */
#include <gtest/gtest.h>

#include "native/Environment.h"

TEST(Win32Environment, WineIsDetected) { EXPECT_TRUE(Korvalin::Native::WineGetVersion().has_value()); }
