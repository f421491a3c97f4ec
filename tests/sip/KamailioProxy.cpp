// SPDX-License-Identifier: BSD-3-Clause
#include "KamailioProxy.h"

#include <unistd.h>

#include <fstream>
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

KamailioProxy::KamailioProxy(const std::string& user, const std::string& password)
    : port_(freeLoopbackPort(Transport::Udp)) {
  std::ifstream in(KTX_KAMAILIO_CONFIG);
  std::stringstream text;
  text << in.rdbuf();
  std::string config = text.str();
  fill(config, "@PORT@", std::to_string(port_));
  fill(config, "@FOLDER@", process_.folder().string());
  fill(config, "@USER@", user);
  fill(config, "@PASSWORD@", password);
  const auto file = process_.folder() / "kamailio.cfg";
  std::ofstream(file) << config;
  // In the foreground, logging to its standard error, its pid file and work in its folder.
  process_.start({kKamailio, "-f", file.string(), "-P", (process_.folder() / "kamailio.pid").string(), "-w",
                  process_.folder().string(), "-DD", "-E"});
}

bool KamailioProxy::ready(std::chrono::milliseconds timeout) const {
  return waitListening(Transport::Udp, port_, timeout);
}

}  // namespace ktx::sip_test
