// SPDX-License-Identifier: BSD-3-Clause
#include "KamailioProxy.h"

#include <unistd.h>

#include <fstream>
#include <vector>
#include <sstream>

namespace ktx::sip_test {
namespace {

constexpr const char* kKamailio = "/usr/sbin/kamailio";

void fill(std::string& text, const std::string& field, const std::string& value) {
  for (auto at = text.find(field); at != std::string::npos; at = text.find(field, at + value.size()))
    text.replace(at, field.size(), value);
}

}  // namespace

bool KamailioProxy::available() { return access(kKamailio, X_OK) == 0; }

KamailioProxy::KamailioProxy(const std::string& user, const std::string& password, const RegistrarSetup& setup)
    : port_(freeLoopbackPort()), registrarTransport_(setup.transport) {
  const Transport registrarTransport = setup.transport;
  if (registrarTransport != Transport::Udp) streamPort_ = freeLoopbackPort();
  std::ifstream in(KTX_KAMAILIO_CONFIG);
  std::stringstream text;
  text << in.rdbuf();
  std::string config = text.str();
  fill(config, "@PORT@", std::to_string(port_));
  fill(config, "@FOLDER@", process_.folder().string());
  fill(config, "@USER@", user);
  fill(config, "@PASSWORD@", password);
  fill(config, "@STREAM_PORT@", std::to_string(streamPort_));
  fill(config, "@FLOW_TIMER@", std::to_string(setup.flowTimer_s));
  const auto file = process_.folder() / "kamailio.cfg";
  std::ofstream(file) << config;
  // Its own certificate unchecked by it as a client: it calls the board, which tests of its own cover.
  if (registrarTransport == Transport::Tls)
    std::ofstream(process_.folder() / "tls.cfg")
        << "[server:default]\nmethod = TLSv1.2+\nverify_certificate = no\nrequire_certificate = no\n"
        << "certificate = " << setup.certificate << "\nprivate_key = " << setup.key << "\n"
        << "[client:default]\nmethod = TLSv1.2+\nverify_certificate = no\nrequire_certificate = no\n";
  // In the foreground, logging to its standard error, its pid file and work in its folder.
  std::vector<std::string> args = {kKamailio, "-f", file.string(), "-P", (process_.folder() / "kamailio.pid").string(),
                                   "-w", process_.folder().string(), "-DD", "-E"};
  if (registrarTransport == Transport::Tcp) args.insert(args.end(), {"-A", "WITH_TCP"});
  if (registrarTransport == Transport::Tls) args.insert(args.end(), {"-A", "WITH_TLS"});
  if (setup.flowTimer_s > 0) args.insert(args.end(), {"-A", "WITH_OUTBOUND"});
  process_.start(args);
}

std::string KamailioProxy::uri() const {
  switch (registrarTransport_) {
    case Transport::Tcp: return "sip:127.0.0.1:" + std::to_string(streamPort_) + ";transport=tcp";
    case Transport::Tls: return "sips:127.0.0.1:" + std::to_string(streamPort_);
    case Transport::Udp: break;
  }
  return "sip:127.0.0.1:" + std::to_string(port_);
}

bool KamailioProxy::ready(std::chrono::milliseconds timeout) const {
  return waitListening(Transport::Udp, port_, timeout) &&
         (streamPort_ == 0 || waitListening(Transport::Tcp, streamPort_, timeout));
}

}  // namespace ktx::sip_test
