// SPDX-License-Identifier: BSD-3-Clause
// The test network of this test process, made by its main() before any test runs; the
// process itself is on the board's host.
#pragma once

#include <string>

#include "TestNetwork.h"

namespace ktx::net_test {

// Null when there is none; whyNoNetwork() then says why.
const TestNetwork* testNetwork();
const std::string& whyNoNetwork();

}  // namespace ktx::net_test
