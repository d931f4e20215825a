// Every test starts from the built-in settings, as it does when ctest runs it in a process of
// its own. Without this, a test run together with others (one binary, --gtest_repeat,
// --gtest_shuffle) would see whatever switches an earlier test left behind.
#include <gtest/gtest.h>

#include <memory>

#include "settings/AppSettings.h"

namespace Korvalin {
namespace {

class BuiltInSettingsPerTest final : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override { AppSettings::Default().Reset(); }
};

// The listener list owns what it is given.
const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(std::make_unique<BuiltInSettingsPerTest>().release());
  return true;
}();

}  // namespace
}  // namespace Korvalin
