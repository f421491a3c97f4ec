// SPDX-License-Identifier: BSD-3-Clause
#include "farendprotocol/FarEndProtocol.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

#include "farendprotocol/Base64.h"
#include "farendprotocol/LineSplitter.h"

namespace board::farend {

namespace {

// One row of the table that serves both directions: parseCommand searches it by name, commandLine
// by kind.
struct Keyword {
  std::string_view name;
  CommandKind kind;
  std::size_t arguments;  // fields after the keyword
  std::string_view usage;
};

// Each kind that commandLine may be given needs its row here, since keywordFor does not check that
// it found one.
constexpr std::array kKeywords = {
    Keyword{"PORTS", CommandKind::Ports, 0, "PORTS"},
    Keyword{"RING", CommandKind::Ring, 2, "RING <porta> on|off"},
    Keyword{"HANGUP", CommandKind::HangUp, 1, "HANGUP <porta>"},
    Keyword{"STATE", CommandKind::State, 1, "STATE <porta>"},
    Keyword{"AUDIO", CommandKind::Audio, 2, "AUDIO <porta> <base64>"},
    Keyword{"LISTEN", CommandKind::Listen, 2, "LISTEN <porta> on|off"},
};

// The keyword and at most two arguments; a row with more arguments needs this raised, or its lines
// could never match their field count.
constexpr std::size_t kMostFields = 3;
constexpr std::size_t kEchoed_bytes = 40;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Client bytes go back inside an ERR line: printable ASCII only, and not much of it.
std::string echoed(std::string_view field) {
  std::string text;
  for (char c : field.substr(0, kEchoed_bytes)) text += (c >= 0x20 && c < 0x7F) ? c : '?';
  if (field.size() > kEchoed_bytes) text += "...";
  return text;
}

// Up to kMostFields + 1 fields, so that one too many is still seen.
std::vector<std::string_view> fieldsOf(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (fields.size() <= kMostFields) {
    while (at < line.size() && isBlank(line[at])) ++at;
    // Blanks at the end of the line stop here instead of adding an empty field.
    if (at == line.size()) break;
    std::size_t end = at;
    while (end < line.size() && !isBlank(line[end])) ++end;
    // The fields are views into the caller's line and are good only as long as it is.
    fields.push_back(line.substr(at, end - at));
    at = end;
  }
  return fields;
}

// The match is exact, case included: "ring" is not found. The pointer leads into the constant
// table, so it stays good.
const Keyword* keywordNamed(std::string_view name) {
  const auto found =
      std::find_if(kKeywords.begin(), kKeywords.end(), [name](const Keyword& k) { return k.name == name; });
  return found == kKeywords.end() ? nullptr : &*found;
}

// The kind must be in the table, as the result of the search is used unchecked.
const Keyword& keywordFor(CommandKind kind) {
  return *std::find_if(kKeywords.begin(), kKeywords.end(), [kind](const Keyword& k) { return k.kind == kind; });
}

std::variant<int, Rejection> portFrom(std::string_view field, int portCount) {
  // Checked before from_chars, which would take a minus sign: "-1" is thus reported as not a
  // number, not as out of range.
  if (!std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return Rejection{ProtocolError::PortNotANumber, echoed(field)};
  }
  int port = 0;
  const auto [end, status] = std::from_chars(field.data(), field.data() + field.size(), port);
  // A number too big for an int, such as 99999999999, fails through status and gets the same
  // answer as port 0. Leading zeros are accepted: "007" is port 7.
  if (status != std::errc{} || end != field.data() + field.size() || port < 1 || port > portCount) {
    return Rejection{ProtocolError::PortOutOfRange,
                     echoed(field) + " (as portas vão de 1 a " + std::to_string(portCount) + ")"};
  }
  return port;
}

std::optional<bool> switchFrom(std::string_view field) {
  if (field == "on") return true;
  if (field == "off") return false;
  return std::nullopt;
}

}  // namespace

ParsedCommand parseCommand(std::string_view line, int portCount) {
  const std::vector<std::string_view> fields = fieldsOf(withoutLineEnd(line));
  if (fields.empty()) return Rejection{ProtocolError::EmptyLine, {}};
  const Keyword* keyword = keywordNamed(fields[0]);
  if (keyword == nullptr) return Rejection{ProtocolError::UnknownCommand, echoed(fields[0])};
  // The keyword counts as a field, so RING needs three and "RING 1" is answered with its usage.
  // Passing this test is what makes the indexes 1 and 2 below valid.
  if (fields.size() != keyword->arguments + 1) {
    return Rejection{ProtocolError::WrongFieldCount, std::string(keyword->usage)};
  }
  Command command;
  command.kind = keyword->kind;
  // PORTS ends here, with the port left at its default.
  if (keyword->arguments == 0) return command;

  // The port is judged before the last field, so a line with both wrong is answered about its
  // port, and no audio is decoded for it.
  auto port = portFrom(fields[1], portCount);
  if (auto* rejection = std::get_if<Rejection>(&port)) return std::move(*rejection);
  command.port = std::get<int>(port);

  if (command.kind == CommandKind::Ring || command.kind == CommandKind::Listen) {
    const auto on = switchFrom(fields[2]);
    if (!on) return Rejection{ProtocolError::NotOnOrOff, echoed(fields[2])};
    command.on = *on;
  } else if (command.kind == CommandKind::Audio) {
    auto samples = decodeSamples(fields[2]);
    if (auto* rejection = std::get_if<Rejection>(&samples)) return std::move(*rejection);
    command.samples = std::move(std::get<Pcm>(samples));
  }
  return command;
}

// The reverse of parseCommand, with the line end added. It checks neither the port nor the number
// of samples, so a command beyond the limits is written out and then rejected by the parser.
std::string commandLine(const Command& command) {
  std::string line{keywordFor(command.kind).name};
  if (command.kind != CommandKind::Ports) line += ' ' + std::to_string(command.port);
  if (command.kind == CommandKind::Ring || command.kind == CommandKind::Listen) line += command.on ? " on" : " off";
  if (command.kind == CommandKind::Audio) line += ' ' + encodeSamples(command.samples);
  line += '\n';
  return line;
}

// The low byte goes first whatever the machine's own order: sample 258 (0x0102) becomes the bytes
// 02 01.
std::string encodeSamples(std::span<const Sample> samples) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(samples.size() * 2);
  for (const Sample sample : samples) {
    const auto bits = static_cast<std::uint16_t>(sample);
    bytes.push_back(static_cast<std::uint8_t>(bits & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(bits >> 8));
  }
  return base64Encode(bytes);
}

std::variant<Pcm, Rejection> decodeSamples(std::string_view base64) {
  const auto bytes = base64Decode(base64);
  if (!bytes) return Rejection{ProtocolError::BadBase64, {}};
  // Each sample takes two bytes, so "AAAA", which decodes to three, is refused rather than cut to
  // one sample.
  if (bytes->size() % 2 != 0) return Rejection{ProtocolError::OddByteCount, std::to_string(bytes->size()) + " bytes"};
  const std::size_t count = bytes->size() / 2;
  // Empty text decodes to zero bytes and passes both tests above, so it has to be caught here.
  if (count == 0) return Rejection{ProtocolError::NoSamples, {}};
  if (count > kMaxAudioLine_samples) {
    return Rejection{ProtocolError::TooManySamples, std::to_string(count) + " amostras"};
  }
  Pcm samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Undoes encodeSamples: bytes 02 01 give 0x02 | 0x0100, which is 258. The bits are joined
    // unsigned and only then turned into a sample.
    const auto bits = static_cast<std::uint16_t>((*bytes)[2 * i] | ((*bytes)[2 * i + 1] << 8));
    samples[i] = static_cast<Sample>(bits);
  }
  return samples;
}

}  // namespace board::farend
