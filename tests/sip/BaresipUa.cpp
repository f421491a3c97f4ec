// SPDX-License-Identifier: BSD-3-Clause
#include "BaresipUa.h"

#include <fstream>

namespace ktx::sip_test {
namespace {

constexpr const char* kQuitAfter_s = "60";  // its own bound, should a test never end

}  // namespace

BaresipUa::BaresipUa() : port_(freeLoopbackPort()) {
  const auto& folder = process_.folder();
  // ausine makes 48 kHz stereo only; baresip resamples it to the call's 8 kHz.
  std::ofstream(folder / "config") << "module_path\t/usr/lib/baresip/modules\n"
                                   << "net_interface\t127.0.0.1\n"
                                   << "sip_listen\t127.0.0.1:" << port_ << "\n"
                                   << "audio_source\tausine," << static_cast<int>(kTone_hz) << "\n"
                                   << "ausrc_srate\t48000\n"
                                   << "ausrc_channels\t2\n"
                                   << "audio_player\tnone\n"
                                   << "audio_alert\tnone\n"
                                   << "module\tg711.so\n"
                                   << "module\tausine.so\n"
                                   << "module_tmp\taccount.so\n";
  std::ofstream(folder / "accounts") << "<sip:porta9@127.0.0.1>;answermode=auto;audio_codecs=PCMA,PCMU;regint=0\n";
  process_.start({"baresip", "-f", folder.string(), "-t", kQuitAfter_s});
}

bool BaresipUa::ready(std::chrono::milliseconds timeout) const { return waitListening(Transport::Udp, port_, timeout); }

std::string BaresipUa::uri() const { return "sip:porta9@127.0.0.1:" + std::to_string(port_); }

}  // namespace ktx::sip_test
