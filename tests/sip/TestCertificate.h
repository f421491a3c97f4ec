// SPDX-License-Identifier: BSD-3-Clause
// A certificate and its key made for one test with the openssl command (an EC key, so it is
// made at once), for the board's SIP over TLS and a TLS registrar's. It names the loopback
// addresses, which a client checks it against, unless told other names.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace board::sip::testing {

struct TestCertificate {
  std::filesystem::path certificate;
  std::filesystem::path key;

  // Into `folder`; both paths empty when openssl failed.
  static TestCertificate makeIn(const std::filesystem::path& folder, const std::string& names = "IP:127.0.0.1,IP:::1") {
    std::filesystem::create_directories(folder);
    TestCertificate made{folder / "certificado.pem", folder / "chave.pem"};
    const std::string command =
        "timeout 20 openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
        "-days 1 -subj /CN=127.0.0.1 -addext subjectAltName=" +
        names + " -keyout " + made.key.string() + " -out " + made.certificate.string() + " >" +
        (folder / "openssl.log").string() + " 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    return made;
  }
};

}  // namespace board::sip::testing
