/*
 * Checks the order, removal and re-entrant adding of Event handlers by recording their calls in
 * locals that the lambdas capture by reference.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Event.h"

namespace Korvalin {

TEST(Event, RaisesInOrderOfAddingAndRemovesByToken) {
  Event<int> event;
  std::vector<std::string> calls;
  const auto first = event.Add([&](int v) { calls.push_back("a" + std::to_string(v)); });
  event.Add([&](int v) { calls.push_back("b" + std::to_string(v)); });
  event.Raise(1);
  event.Remove(first);
  event.Raise(2);
  EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b1", "b2"}));
}

TEST(Event, HandlerAddedDuringRaiseRunsFromTheNextRaise) {
  Event<> event;
  int late = 0;
  event.Add([&] { event.Add([&] { ++late; }); });
  event.Raise();
  EXPECT_EQ(late, 0);
  // The outer handler adds another handler here too, yet only the one from the first Raise counts.
  event.Raise();
  EXPECT_EQ(late, 1);
}

}  // namespace Korvalin
