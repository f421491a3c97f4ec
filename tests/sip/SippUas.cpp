#include "SippUas.h"

#include <filesystem>
#include <vector>

namespace ktx::sip_test {
namespace {

constexpr const char* kSippTimeout = "30s";  // its own bound, should a test never end the call

}  // namespace

SippUas::SippUas(const std::string& scenario, Transport transport, int calls)
    : transport_(transport), port_(freeLoopbackPort(transport)) {
  const auto& folder = process_.folder();
  process_.start({"sipp", "-sf", (std::filesystem::path(KTX_SIP_SCENARIOS) / scenario).string(),
                  "-i", "127.0.0.1", "-p", std::to_string(port_), "-t", transport == Transport::Tcp ? "t1" : "u1",
                  "-mi", "127.0.0.1", "-mp", std::to_string(freeLoopbackPort(Transport::Udp)), "-rtp_echo",
                  "-m", std::to_string(calls), "-nostdin", "-timeout", kSippTimeout, "-timeout_error",
                  "-trace_msg", "-message_file", (folder / "messages.log").string(),
                  "-trace_err", "-error_file", (folder / "errors.log").string()});
}

bool SippUas::ready(std::chrono::milliseconds timeout) const { return waitListening(transport_, port_, timeout); }

std::string SippUas::uri(const std::string& user) const {
  return "sip:" + user + "@127.0.0.1:" + std::to_string(port_);
}

std::optional<int> SippUas::waitExit(std::chrono::milliseconds timeout) { return process_.waitExit(timeout); }

std::string SippUas::report() const {
  return "\n--- sipp messages ---\n" + process_.tail("messages.log", 6000) + "\n--- sipp errors ---\n" +
         process_.tail("errors.log", 2000) + "\n--- sipp screen ---\n" + process_.tail("output.log", 2000);
}

}  // namespace ktx::sip_test
