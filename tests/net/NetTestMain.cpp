// SPDX-License-Identifier: BSD-3-Clause
// Makes the test network, moves this process onto the board's host while it has one thread,
// so that every thread and socket the tests make is there, runs the tests and removes it.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>

#include "NetworkForTests.h"

namespace ktx::net_test {
namespace {

std::unique_ptr<TestNetwork> network;
std::string whyNot;

}  // namespace

const TestNetwork* testNetwork() { return network.get(); }
const std::string& whyNoNetwork() { return whyNot; }

}  // namespace ktx::net_test

int main(int argc, char** argv) {
  using namespace ktx::net_test;
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (ctest's discovery) needs no network.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  whyNot = TestNetwork::whyUnavailable();
  if (whyNot.empty()) {
    try {
      network = std::make_unique<TestNetwork>();
      network->enter(Host::Board);
    } catch (const std::exception& failure) {
      std::cerr << failure.what() << "\n";
      return 1;
    }
  }
  const int result = RUN_ALL_TESTS();
  network.reset();
  return result;
}
