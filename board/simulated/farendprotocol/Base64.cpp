// SPDX-License-Identifier: BSD-3-Clause
#include "farendprotocol/Base64.h"

#include "libre/Libre.h"

namespace board::farend {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// libre decodes whatever it is given (a stray character counts as 'A'); a client's line is
// held to the standard first.
bool wellFormed(std::string_view text) {
  if (text.size() % 4 != 0) return false;
  std::string_view digits = text;
  for (int padding = 0; padding < 2 && !digits.empty() && digits.back() == '='; ++padding) digits.remove_suffix(1);
  return digits.find_first_not_of(kAlphabet) == std::string_view::npos;
}

}  // namespace

// libre refuses empty buffers (no data pointer), which are simply empty here.
std::string base64Encode(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return {};
  std::string text((bytes.size() + 2) / 3 * 4, '\0');
  std::size_t length = text.size();
  if (base64_encode(bytes.data(), bytes.size(), text.data(), &length) != 0) return {};
  text.resize(length);
  return text;
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
  if (!wellFormed(text)) return std::nullopt;
  if (text.empty()) return std::vector<std::uint8_t>{};
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3);
  std::size_t length = bytes.size();
  if (base64_decode(text.data(), text.size(), bytes.data(), &length) != 0) return std::nullopt;
  bytes.resize(length);
  return bytes;
}

}  // namespace board::farend
