// SPDX-License-Identifier: BSD-3-Clause
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dtmf/KeyPressDebouncer.h"

namespace board::dtmf {
namespace {

constexpr std::int64_t kBridge_samples = 256;

// A tone start ('1', '2', ...) or end ('-') at a sample.
struct Event {
  char symbol;
  std::int64_t atSample;
};

std::string pressesOf(const std::vector<Event>& events) {
  KeyPressDebouncer debouncer(kBridge_samples);
  std::string presses;
  for (const auto& event : events) {
    if (event.symbol == '-')
      debouncer.toneEnded(event.atSample);
    else if (debouncer.toneStarted(event.symbol, event.atSample))
      presses.push_back(event.symbol);
  }
  return presses;
}

struct DebounceCase {
  const char* name;
  std::vector<Event> events;
  const char* presses;
};

TEST(KeyPressDebouncer, JoinsOnlyTheSameKeyBackWithinTheWindow) {
  const std::vector<DebounceCase> cases = {
      {"back within the window", {{'1', 0}, {'-', 800}, {'1', 800 + kBridge_samples}}, "1"},
      {"back after the window", {{'1', 0}, {'-', 800}, {'1', 801 + kBridge_samples}}, "11"},
      {"other key between", {{'1', 0}, {'-', 800}, {'2', 900}, {'-', 1600}, {'1', 1700}}, "121"},
      {"key changes with no gap", {{'1', 0}, {'2', 800}, {'-', 1600}, {'1', 1700}}, "121"},
      {"one press to start", {{'5', 10}}, "5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pressesOf(c.events), c.presses);
  }
}

TEST(KeyPressDebouncer, ResetStartsAfresh) {
  KeyPressDebouncer debouncer(kBridge_samples);
  EXPECT_TRUE(debouncer.toneStarted('9', 0));
  debouncer.toneEnded(800);
  debouncer.reset();
  EXPECT_TRUE(debouncer.toneStarted('9', 850));
}

}  // namespace
}  // namespace board::dtmf
