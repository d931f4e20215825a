// The rumble rule as the 32-bit build computes it: in single precision, as on every other
// build, not in the x87 unit's wider intermediates (which give 2039 where 2040 is due).
#include <gtest/gtest.h>

#include "Controllers/HapticFeedback.h"

namespace Korvalin::Controllers {
namespace {

TEST(Win32Rumble, SinglePrecisionValues) {
  struct Case {
    int64_t from, to, maximum;
    Rumble expected;
  };
  const Case cases[] = {
      {1000, 900, 1000, {75, 75, 750}},    {1000, 999, 1000, {55, 55, 502}}, {500, 550, 1000, {24, 39, 560}},
      {125, 48, 125, {178, 178, 2040}},    // r = 0.616: 1540.0000 in single precision, 1539.9999 wider
      {125, 53, 125, {170, 170, 1939}},    // and the other way round
      {250, 99, 250, {175, 175, 2009}},
  };
  for (const auto& c : cases) {
    HealthRumble rule;
    rule.Next(c.from, c.maximum, true, true);
    EXPECT_EQ(rule.Next(c.to, c.maximum, true, true), c.expected) << c.from << " -> " << c.to << " of " << c.maximum;
  }
}

}  // namespace
}  // namespace Korvalin::Controllers
