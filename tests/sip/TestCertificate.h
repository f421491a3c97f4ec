// SPDX-License-Identifier: BSD-3-Clause
// A certificate and its key made for one test with the openssl command (an EC key, so it is
// made at once), for the board's SIP over TLS and a TLS registrar's. It names the loopback
// addresses, which a client checks it against, unless told other names. Signed by itself, or by
// a certificate authority made for the test the same way.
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

  // A certificate authority of the test's own, to sign others with.
  static TestCertificate makeAuthorityIn(const std::filesystem::path& folder, const std::string& name) {
    std::filesystem::create_directories(folder);
    TestCertificate made{folder / "ca.pem", folder / "ca-chave.pem"};
    const std::string command =
        "timeout 20 openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj '/CN=" +
        name + "' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign -keyout " +
        made.key.string() + " -out " + made.certificate.string() + " >" + (folder / "openssl-ca.log").string() +
        " 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    return made;
  }

  // Into `folder`, signed by `authority`; both paths empty when openssl failed.
  static TestCertificate makeSignedIn(const std::filesystem::path& folder, const TestCertificate& authority,
                                      const std::string& names) {
    std::filesystem::create_directories(folder);
    TestCertificate made{folder / "certificado.pem", folder / "chave.pem"};
    const std::string command =
        "timeout 20 openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
        "-subj /CN=kantorix-teste -addext subjectAltName=" +
        names + " -CA " + authority.certificate.string() + " -CAkey " + authority.key.string() + " -keyout " +
        made.key.string() + " -out " + made.certificate.string() + " >" + (folder / "openssl.log").string() + " 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    return made;
  }
};

}  // namespace board::sip::testing
