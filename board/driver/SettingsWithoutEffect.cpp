#include "driver/SettingsWithoutEffect.h"

#include <array>
#include <string_view>

namespace board::driver {

namespace {

struct DependentKey {
  std::string_view key;
  std::string_view needs;
  bool (*isSet)(const sip::SipSettings&);
  bool (*needIsSet)(const sip::SipSettings&);
};

constexpr std::array kDependentKeys = {
    DependentKey{"tls_certificado", "tls_porta", [](const sip::SipSettings& s) { return !s.tls.certificate.empty(); },
                 [](const sip::SipSettings& s) { return s.tls.enabled(); }},
    DependentKey{"tls_chave", "tls_porta", [](const sip::SipSettings& s) { return !s.tls.key.empty(); },
                 [](const sip::SipSettings& s) { return s.tls.enabled(); }},
    DependentKey{"senha", "registrador", [](const sip::SipSettings& s) { return !s.registration.password.empty(); },
                 [](const sip::SipSettings& s) { return s.registration.enabled(); }},
    DependentKey{"usuario_registro", "registrador",
                 [](const sip::SipSettings& s) { return !s.registration.authUser.empty(); },
                 [](const sip::SipSettings& s) { return s.registration.enabled(); }},
};

}  // namespace

std::vector<std::string> settingsWithoutEffect(const BoardConfig& config) {
  std::vector<std::string> found;
  if (!config.recordingFolder.empty() && !config.recordingEnabled)
    found.push_back("[gravacao] pasta não tem efeito com ativa = nao");
  if (config.lineKind != LineKind::Sip) return found;
  const sip::SipSettings& s = config.sip;
  for (const auto& d : kDependentKeys)
    if (d.isSet(s) && !d.needIsSet(s))
      found.push_back("[sip] " + std::string(d.key) + " não tem efeito sem " + std::string(d.needs));
  if (s.users.size() > static_cast<std::size_t>(config.portCount))
    found.push_back("[sip] usuarios: " + std::to_string(s.users.size()) + " usuários para " +
                    std::to_string(config.portCount) + " portas; os que passam da porta " +
                    std::to_string(config.portCount) + " não têm efeito");
  return found;
}

}  // namespace board::driver
