// SPDX-License-Identifier: BSD-3-Clause
#include "CallerAgent.h"

#include "CallRecord.h"
#include "LibreLoop.h"
#include "SipEndpoint.h"

namespace ktx::sip_test {
namespace {

// Drives a SipEndpoint that lives on the LibreLoop thread: each public call hands a closure to
// that thread, waits up to 5 s for it to run, and gets later results through a shared CallRecord
// or promise.
constexpr auto kLoopAnswer = std::chrono::seconds(5);

}  // namespace

CallerAgent::CallerAgent()
    : loop_(std::make_shared<LibreLoop>()), endpoint_(loop_->invoke([] { return new SipEndpoint(); }, kLoopAnswer)) {}

CallerAgent::~CallerAgent() {
  // Deleted as the loop's last work, on its own thread. A TestCall that outlives the agent still
  // shares the loop, which then refuses its work.
  loop_->stop([endpoint = endpoint_] { delete endpoint; });
}

std::unique_ptr<TestCall> CallerAgent::call(const std::string& uri, const CallOptions& options) {
  auto record = std::make_shared<CallRecord>();
  CallSession* session = loop_->invoke(
      [endpoint = endpoint_, uri, options, record] { return endpoint->startCall(uri, options, record); }, kLoopAnswer);
  return std::unique_ptr<TestCall>(new TestCall(loop_, endpoint_, session, std::move(record)));
}

int CallerAgent::options(const std::string& uri, Transport transport, std::chrono::milliseconds timeout) {
  auto status = std::make_shared<std::promise<int>>();
  auto answer = status->get_future();
  loop_->invoke([endpoint = endpoint_, uri, transport, status] { endpoint->sendOptions(uri, transport, status); },
                kLoopAnswer);
  // The request shares the promise, so a response after the timeout still finds it alive.
  if (answer.wait_for(timeout) != std::future_status::ready) return 0;
  return answer.get();
}

}  // namespace ktx::sip_test
