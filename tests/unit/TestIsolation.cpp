// Every test starts from the built-in settings and an empty bindings store, as it does when
// ctest runs it in a process of its own. Without this, a test run together with others (one
// binary, --gtest_repeat, --gtest_shuffle) would see whatever switches an earlier test left
// behind, or save its bindings to the fallback folder an earlier test's denied working
// directory moved the store to.
#include <gtest/gtest.h>

#include <memory>

#include "bindings/BindManager.h"
#include "settings/AppSettings.h"

namespace Korvalin {
namespace {

class FreshStateForEachTest final : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override {
    AppSettings::Default().Reset();
    Keybindings::BindManager::ResetForTesting();
  }
};

// The listener list owns what it is given.
const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(std::make_unique<FreshStateForEachTest>().release());
  return true;
}();

}  // namespace
}  // namespace Korvalin
