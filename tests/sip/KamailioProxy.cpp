#include "KamailioProxy.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace ktx::sip_test {
namespace {

constexpr const char* kKamailio = "/usr/sbin/kamailio";

void fill(std::string& text, const std::string& field, const std::string& value) {
  for (auto at = text.find(field); at != std::string::npos; at = text.find(field, at + value.size()))
    text.replace(at, field.size(), value);
}

}  // namespace

bool KamailioProxy::available() { return access(kKamailio, X_OK) == 0; }

KamailioProxy::KamailioProxy(const std::string& user, const std::string& password, KamailioSite site)
    : site_(std::move(site)), port_(freeLoopbackPort(Transport::Udp)), process_("kamailio", site_.netns) {
  std::ifstream in(site_.config);
  std::stringstream text;
  text << in.rdbuf();
  const auto fillAll = [&](std::string filled) {
    fill(filled, "@PORT@", std::to_string(port_));
    fill(filled, "@FOLDER@", process_.folder().string());
    fill(filled, "@USER@", user);
    fill(filled, "@PASSWORD@", password);
    fill(filled, "@ADDRESS@", site_.address);
    for (const auto& [field, value] : site_.fills) fill(filled, "@" + field + "@", value);
    return filled;
  };
  const std::string config = fillAll(text.str());
  if (site_.prepare) site_.prepare(process_.folder(), fillAll);
  const auto file = process_.folder() / "kamailio.cfg";
  std::ofstream(file) << config;
  // In the foreground, logging to its standard error, its pid file and work in its folder.
  process_.start({kKamailio, "-f", file.string(), "-P", (process_.folder() / "kamailio.pid").string(), "-w",
                  process_.folder().string(), "-DD", "-E"});
}

bool KamailioProxy::ready(std::chrono::milliseconds timeout) const {
  if (site_.netns.empty()) return waitListening(Transport::Udp, port_, timeout);
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!process_.listensOn(Transport::Udp, port_)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace ktx::sip_test
