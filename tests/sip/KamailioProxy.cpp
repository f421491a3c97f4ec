// SPDX-License-Identifier: BSD-3-Clause
#include "KamailioProxy.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace ktx::sip_test {
namespace {

// Runs a Kamailio process for a test: the constructor picks free ports, fills in the site's
// configuration template, writes the files into the process's folder and starts it. After that,
// ready() waits for its sockets and uri() tells where to reach it. UDP is served at port_ in each
// mode; streamPort_ is added for TCP or TLS.
constexpr const char* kKamailio = "/usr/sbin/kamailio";

// The search goes on after the inserted value, so a value that contains the field is not filled
// again without end. The field must not be empty, since an empty one is found everywhere.
void fill(std::string& text, const std::string& field, const std::string& value) {
  for (auto at = text.find(field); at != std::string::npos; at = text.find(field, at + value.size()))
    text.replace(at, field.size(), value);
}

}  // namespace

bool KamailioProxy::available() { return access(kKamailio, X_OK) == 0; }

// process_ takes its namespace from site_, because the parameter has been moved from; site_ must
// therefore be initialised first.
KamailioProxy::KamailioProxy(const std::string& user, const std::string& password, const RegistrarSetup& setup,
                             KamailioSite site)
    : site_(std::move(site)),
      port_(freeLoopbackPort()),
      registrarTransport_(setup.transport),
      process_("kamailio", site_.netns) {
  const Transport registrarTransport = setup.transport;
  // UDP needs no second port; ready() takes 0 as no stream listener to wait for.
  if (registrarTransport != Transport::Udp) streamPort_ = freeLoopbackPort();
  std::ifstream in(site_.config);
  std::stringstream text;
  text << in.rdbuf();
  // Works on its own copy, so one template can be filled more than once. The site's fields come
  // last, so one named like a field above finds nothing left to replace.
  const auto fillAll = [&](std::string filled) {
    fill(filled, "@PORT@", std::to_string(port_));
    fill(filled, "@FOLDER@", process_.folder().string());
    fill(filled, "@USER@", user);
    fill(filled, "@PASSWORD@", password);
    fill(filled, "@STREAM_PORT@", std::to_string(streamPort_));
    fill(filled, "@FLOW_TIMER@", std::to_string(setup.flowTimer_s));
    fill(filled, "@ADDRESS@", site_.address);
    for (const auto& [field, value] : site_.fills) fill(filled, "@" + field + "@", value);
    return filled;
  };
  const auto file = process_.folder() / "kamailio.cfg";
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // process starts.
  std::ofstream(file) << fillAll(text.str());
  // Its own certificate unchecked by it as a client: it calls the board, which tests of its own cover.
  if (registrarTransport == Transport::Tls)
    std::ofstream(process_.folder() / "tls.cfg")
        << "[server:default]\nmethod = TLSv1.2+\nverify_certificate = no\nrequire_certificate = no\n"
        << "certificate = " << setup.certificate << "\nprivate_key = " << setup.key << "\n"
        << "[client:default]\nmethod = TLSv1.2+\nverify_certificate = no\nrequire_certificate = no\n";
  // Runs before the start, so that files it makes are there for Kamailio. fillAll refers to this
  // constructor's locals and must not be kept beyond the call.
  if (site_.prepare) site_.prepare(process_.folder(), fillAll);
  // In the foreground, logging to its standard error, its pid file and work in its folder.
  std::vector<std::string> args = {kKamailio,
                                   "-f",
                                   file.string(),
                                   "-P",
                                   (process_.folder() / "kamailio.pid").string(),
                                   "-w",
                                   process_.folder().string(),
                                   "-DD",
                                   "-E"};
  // -A defines a name for the configuration's conditional parts, so one template serves UDP, TCP
  // and TLS.
  if (registrarTransport == Transport::Tcp) args.insert(args.end(), {"-A", "WITH_TCP"});
  if (registrarTransport == Transport::Tls) args.insert(args.end(), {"-A", "WITH_TLS"});
  if (setup.flowTimer_s > 0) args.insert(args.end(), {"-A", "WITH_OUTBOUND"});
  process_.start(args);
}

std::string KamailioProxy::uri() const {
  switch (registrarTransport_) {
    case Transport::Tcp:
      return "sip:" + site_.address + ":" + std::to_string(streamPort_) + ";transport=tcp";
    // The sips scheme already asks for TLS, so no transport parameter is added as for TCP.
    case Transport::Tls:
      return "sips:" + site_.address + ":" + std::to_string(streamPort_);
    case Transport::Udp:
      break;
  }
  return "sip:" + site_.address + ":" + std::to_string(port_);
}

// The sockets are awaited one after the other, each with the full timeout, so the wait can last
// twice as long. TLS is looked for as a TCP listener.
bool KamailioProxy::ready(std::chrono::milliseconds timeout) const {
  return listening(Transport::Udp, port_, timeout) &&
         (streamPort_ == 0 || listening(Transport::Tcp, streamPort_, timeout));
}

bool KamailioProxy::listening(Transport transport, std::uint16_t port, std::chrono::milliseconds timeout) const {
  // With a namespace given, the question goes to the process instead of waitListening.
  if (site_.netns.empty()) return waitListening(transport, port, timeout);
  const auto until = std::chrono::steady_clock::now() + timeout;
  // The socket is looked at before the clock, so even a timeout of zero gets one look.
  while (!process_.listensOn(transport, port)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace ktx::sip_test
