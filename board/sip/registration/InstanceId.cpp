// SPDX-License-Identifier: BSD-3-Clause
#include "sip/registration/InstanceId.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>

namespace board::sip {

namespace {

std::string machineName() {
  std::string id;
  if (std::ifstream in("/etc/machine-id"); in && std::getline(in, id) && !id.empty()) return id;
  std::array<char, 256> host{};
  return ::gethostname(host.data(), host.size() - 1) == 0 ? std::string(host.data()) : std::string("kantorix4");
}

}  // namespace

std::string instanceUrn(const std::string& user) {
  const std::string name = "kantorix4 " + machineName() + " " + user;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(name.data(), name.size(), digest, &length, EVP_sha1(), nullptr) != 1 || length < 16) return {};
  digest[6] = static_cast<unsigned char>((digest[6] & 0x0f) | 0x50);  // version 5: from a name, by SHA-1
  digest[8] = static_cast<unsigned char>((digest[8] & 0x3f) | 0x80);  // RFC 4122's variant
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", digest[0],
                digest[1], digest[2], digest[3], digest[4], digest[5], digest[6], digest[7], digest[8], digest[9],
                digest[10], digest[11], digest[12], digest[13], digest[14], digest[15]);
  return std::string("urn:uuid:") + text;
}

}  // namespace board::sip
