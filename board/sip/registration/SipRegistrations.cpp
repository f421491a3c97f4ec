// SPDX-License-Identifier: BSD-3-Clause
#include "sip/registration/SipRegistrations.h"

namespace board::sip {

bool SipRegistrations::start(struct sip* sip, const std::vector<std::string>& users, std::string& why) {
  for (const auto& user : users) wait_.expect(user);
  for (const auto& user : users) {
    registrations_.push_back(std::make_unique<SipRegistration>(
        settings_, user,
        [this, user](std::optional<std::string> failure) { wait_.answered(user, std::move(failure)); }));
    if (!registrations_.back()->start(sip, why)) return false;
  }
  return true;
}

bool SipRegistrations::waitFirstAnswers(std::string& why) {
  return wait_.wait(RegistrationWait::firstAnswerLimit(), why);
}

}  // namespace board::sip
