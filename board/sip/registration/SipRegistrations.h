// SPDX-License-Identifier: BSD-3-Clause
// Every port's registration, made when the SIP stack starts and removed when it stops, and the
// start's bounded wait for their first answers. start() and clear() on the SIP thread,
// waitFirstAnswers() on the host's.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sip/registration/RegistrationWait.h"
#include "sip/registration/SipRegistration.h"

namespace board::sip {

class SipRegistrations {
 public:
  explicit SipRegistrations(const RegistrationSettings& settings) : settings_(settings), wait_(settings.registrar) {}

  // Registers each user's address; false, with why, when a REGISTER cannot be sent.
  bool start(struct sip* sip, const std::vector<std::string>& users, std::string& why);
  bool waitFirstAnswers(std::string& why);
  // The wait ended because the host is quitting.
  bool interrupted() const { return wait_.interrupted(); }
  // Unregisters them all.
  void clear() { registrations_.clear(); }

 private:
  const RegistrationSettings& settings_;
  RegistrationWait wait_;
  std::vector<std::unique_ptr<SipRegistration>> registrations_;
};

}  // namespace board::sip
