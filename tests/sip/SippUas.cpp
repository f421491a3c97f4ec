// SPDX-License-Identifier: BSD-3-Clause
#include "SippUas.h"

#include <filesystem>
#include <thread>
#include <vector>

namespace ktx::sip_test {
namespace {

constexpr const char* kSippTimeout = "30s";  // its own bound, should a test never end the call
constexpr int kMostStarts = 5;
constexpr auto kPoll = std::chrono::milliseconds(20);

}  // namespace

SippUas::SippUas(const std::string& scenario, Transport transport, int calls)
    : scenario_(scenario), transport_(transport), calls_(calls) {
  start();
}

void SippUas::start() {
  port_ = freeLoopbackPort();
  process_ = std::make_unique<PeerProcess>("sipp");
  const auto& folder = process_->folder();
  process_->start({"sipp", "-sf", (std::filesystem::path(KTX_SIP_SCENARIOS) / scenario_).string(),
                   "-i", "127.0.0.1", "-p", std::to_string(port_), "-t", transport_ == Transport::Tcp ? "t1" : "u1",
                   "-mi", "127.0.0.1", "-mp", std::to_string(freeLoopbackPort()), "-rtp_echo",
                   "-m", std::to_string(calls_), "-nostdin", "-timeout", kSippTimeout, "-timeout_error",
                   "-trace_msg", "-message_file", (folder / "messages.log").string(),
                   "-trace_err", "-error_file", (folder / "errors.log").string()});
}

bool SippUas::ready(std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (int starts = 1; starts <= kMostStarts; ++starts) {
    while (!process_->listensOn(transport_, port_)) {
      if (std::chrono::steady_clock::now() > until) return false;
      if (process_->waitExit(std::chrono::milliseconds(0))) break;
      std::this_thread::sleep_for(kPoll);
    }
    if (!process_->waitExit(std::chrono::milliseconds(0))) return true;
    if (starts < kMostStarts) start();
  }
  return false;
}

std::string SippUas::uri(const std::string& user) const {
  return "sip:" + user + "@127.0.0.1:" + std::to_string(port_);
}

std::optional<int> SippUas::waitExit(std::chrono::milliseconds timeout) { return process_->waitExit(timeout); }

std::string SippUas::report() const {
  return "\n--- sipp messages ---\n" + process_->tail("messages.log", 6000) + "\n--- sipp errors ---\n" +
         process_->tail("errors.log", 2000) + "\n--- sipp screen ---\n" + process_->tail("output.log", 2000);
}

}  // namespace ktx::sip_test
