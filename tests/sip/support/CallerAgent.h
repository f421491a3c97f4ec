// SPDX-License-Identifier: BSD-3-Clause
// The far end of the board's SIP lines in tests: a SIP user agent on libre that places calls
// and sends OPTIONS from 127.0.0.1 (UDP and TCP, ephemeral ports). One libre thread of its
// own serves all its calls, so a benchmark can hold hundreds at once; several agents and the
// board's own libre thread may share a process. Any thread may use it.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "CallOptions.h"
#include "TestCall.h"

namespace ktx::sip_test {

class LibreLoop;
class SipEndpoint;

class CallerAgent {
 public:
  CallerAgent();
  // Ends the calls still up (CANCEL or BYE, not waited for) and the libre thread.
  ~CallerAgent();
  CallerAgent(const CallerAgent&) = delete;
  CallerAgent& operator=(const CallerAgent&) = delete;

  // Sends the INVITE, e.g. to "sip:porta1@127.0.0.1:5070", and returns at once.
  std::unique_ptr<TestCall> call(const std::string& uri, const CallOptions& options = {});
  // The final status of an OPTIONS request, 0 when none came within timeout.
  int options(const std::string& uri, Transport transport = Transport::Udp,
              std::chrono::milliseconds timeout = std::chrono::seconds(5));

 private:
  std::shared_ptr<LibreLoop> loop_;
  SipEndpoint* endpoint_;  // made and freed on the loop thread
};

}  // namespace ktx::sip_test
