#pragma once
// The DualShock 3 tests' pads (tests/support/Ds3Pads.h), the DualShock 4 tests' fixture and
// waits, and the captured vectors.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/Ds3Pads.h"
#include "tests/unit/Ds4TestPads.h"

namespace Ds3Test {

inline nlohmann::json LoadVectors(const char* file) {
  std::ifstream in(std::string(KORVALIN_VECTORS) + "/" + file);
  return nlohmann::json::parse(in);
}

}  // namespace Ds3Test
