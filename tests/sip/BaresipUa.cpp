// SPDX-License-Identifier: BSD-3-Clause
#include "BaresipUa.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string_view>
#include <thread>

namespace ktx::sip_test {
namespace {

// Configures and runs one baresip process and talks to it from outside. The constructor picks two
// ports, writes the config and accounts files into the process's folder and starts baresip, which
// reads them at start. After that ready polls the SIP port, press sends datagrams to the console
// port, and heard looks in the folder for the recording. The speaks and dial fields of the site
// independently choose what it plays and whether it calls or answers.
constexpr const char* kQuitAfter_s = "60";  // its own bound, should a test never end

// Sends `text` to 127.0.0.1:port of the namespace (empty: this process's own).
bool sendToLoopback(const std::string& netns, std::uint16_t port, const std::string& text) {
  // Opens its own socket at each call, because a socket belongs to the network namespace it was
  // created in; in the child it must run after setns.
  const auto send = [&] {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // True when the whole datagram was handed to the kernel, which with UDP does not show that
    // anyone received it.
    const bool sent = fd >= 0 && sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
                                     static_cast<ssize_t>(text.size());
    if (fd >= 0) close(fd);
    return sent;
  };
  if (netns.empty()) return send();
  // A child enters the namespace, so that no thread of the test leaves its own.
  const std::string path = "/run/netns/" + netns;
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    const int ns = open(path.c_str(), O_RDONLY);
    // _exit skips the exit handlers and stdio buffers copied from the parent. The status is 0 only
    // if opening, entering and sending all worked.
    _exit(ns >= 0 && setns(ns, CLONE_NEWNET) == 0 && send() ? 0 : 1);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// site_ is declared first and so initialised first; process_ reads the namespace from it, as the
// parameter has been moved from.
BaresipUa::BaresipUa(BaresipSite site)
    : site_(std::move(site)),
      port_(freeLoopbackPort()),
      consolePort_(freeLoopbackPort()),
      process_("baresip", site_.netns) {
  const auto& folder = process_.folder();
  std::ofstream config(folder / "config");
  config << "module_path\t/usr/lib/baresip/modules\n"
         << "sip_listen\t" << site_.address << ":" << port_ << "\n"
         << "audio_alert\tnone\n"
         << "module\tg711.so\n";
  // Only the second branch loads the console and recording modules, so press and heard depend on a
  // site that has a file to speak.
  if (site_.speaks.empty()) {
    // ausine makes 48 kHz stereo only; baresip resamples it to the call's 8 kHz.
    config << "net_interface\t127.0.0.1\n"
           << "audio_player\tnone\n"
           << "audio_source\tausine," << static_cast<int>(kTone_hz) << "\n"
           << "ausrc_srate\t48000\n"
           << "ausrc_channels\t2\n"
           << "module\tausine.so\n";
  } else {
    // What it hears goes to <folder>/dump-*-dec.wav.
    config << "audio_source\taufile," << site_.speaks.string() << "\n"
           << "audio_player\taubridge,nada\n"
           << "snd_path\t" << folder.string() << "\n"
           << "cons_listen\t127.0.0.1:" << consolePort_ << "\n"
           << "module\taufile.so\nmodule\taubridge.so\nmodule\tsndfile.so\n"
           << "module_app\tmenu.so\nmodule\tcons.so\n";
  }
  config << "module_tmp\taccount.so\n";
  // Closed, and so flushed, before the process starts; the accounts stream is a temporary that
  // closes at the end of its statement.
  config.close();
  if (site_.dial.empty()) {
    std::ofstream(folder / "accounts") << "<sip:porta9@" << site_.address
                                       << ">;answermode=auto;audio_codecs=PCMA,PCMU;regint=0\n";
    process_.start({"baresip", "-f", folder.string(), "-t", kQuitAfter_s});
  } else {
    std::ofstream(folder / "accounts") << "<sip:chamador@" << site_.address << ">;audio_codecs=PCMA;regint=0\n";
    process_.start({"baresip", "-f", folder.string(), "-t", kQuitAfter_s, "-e", "/dial " + site_.dial});
  }
}

// The port is looked at before the time, so even a zero timeout gets one check.
bool BaresipUa::ready(std::chrono::milliseconds timeout) const {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!process_.listensOn(Transport::Udp, port_)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string BaresipUa::uri() const { return "sip:porta9@" + site_.address + ":" + std::to_string(port_); }

bool BaresipUa::press(const std::string& keys) const {
  // The whole string is checked before anything is sent: "12a" sends nothing, not even the 12.
  // This keeps other characters from reaching the console as commands.
  for (char key : keys)
    if (std::string_view("0123456789*#").find(key) == std::string_view::npos) return false;
  return sendToLoopback(site_.netns, consolePort_, keys);
}

std::filesystem::path BaresipUa::heard() const {
  std::error_code ignored;
  // With the error code, a folder that cannot be read gives an empty path instead of an exception.
  // If several recordings match, the first one listed is returned.
  for (const auto& entry : std::filesystem::directory_iterator(process_.folder(), ignored))
    if (entry.path().filename().string().ends_with("-dec.wav")) return entry.path();
  return {};
}

}  // namespace ktx::sip_test
