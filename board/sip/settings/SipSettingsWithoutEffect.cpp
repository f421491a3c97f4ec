// SPDX-License-Identifier: BSD-3-Clause
#include "sip/settings/SipSettingsWithoutEffect.h"

#include <array>
#include <string_view>

#include "sip/registration/SipRegistration.h"

namespace board::sip {

namespace {

struct DependentKey {
  std::string_view key;
  std::string_view needs;
  bool (*isSet)(const SipSettings&);
  bool (*needIsSet)(const SipSettings&);
};

constexpr std::array kDependentKeys = {
    DependentKey{"tls_certificado", "tls_porta", [](const SipSettings& s) { return !s.tls.certificate.empty(); },
                 [](const SipSettings& s) { return s.tls.enabled(); }},
    DependentKey{"tls_chave", "tls_porta", [](const SipSettings& s) { return !s.tls.key.empty(); },
                 [](const SipSettings& s) { return s.tls.enabled(); }},
    DependentKey{"senha", "registrador", [](const SipSettings& s) { return !s.registration.password.empty(); },
                 [](const SipSettings& s) { return s.registration.enabled(); }},
    DependentKey{"usuario_registro", "registrador",
                 [](const SipSettings& s) { return !s.registration.authUser.empty(); },
                 [](const SipSettings& s) { return s.registration.enabled(); }},
    // Only a registrar reached over TLS has its certificate checked against them.
    DependentKey{"tls_ca", "um registrador sips: (ou ;transport=tls)",
                 [](const SipSettings& s) { return !s.tls.ca.empty(); },
                 [](const SipSettings& s) {
                   const auto target = registrarTarget(s.registration.registrar);
                   return s.registration.enabled() && target && target->tls;
                 }},
    DependentKey{"redes_locais", "endereco_publico", [](const SipSettings& s) { return s.localNetworks.has_value(); },
                 [](const SipSettings& s) { return !s.publicAddress.empty(); }},
};

}  // namespace

std::vector<std::string> sipSettingsWithoutEffect(const SipSettings& s, int portCount) {
  std::vector<std::string> found;
  for (const auto& d : kDependentKeys)
    if (d.isSet(s) && !d.needIsSet(s))
      found.push_back("[sip] " + std::string(d.key) + " não tem efeito sem " + std::string(d.needs));
  if (s.users.size() > static_cast<std::size_t>(portCount))
    found.push_back("[sip] usuarios: " + std::to_string(s.users.size()) + " usuários para " +
                    std::to_string(portCount) + " portas; os que passam da porta " + std::to_string(portCount) +
                    " não têm efeito");
  return found;
}

}  // namespace board::sip
