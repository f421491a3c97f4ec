// SPDX-License-Identifier: BSD-3-Clause
// The command line of ktx-farend: [--socket PATH] COMANDO PORTA ... with its options.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ktx_farend_tool {

enum class ToolCommand { Ring, Digits, Speak, Listen, HangUp, State, Call, Help, Version };

// Something the caller sends once the line is answered, in the order given.
struct SendStep {
  enum class Kind { Digits, Voice };
  Kind kind = Kind::Digits;
  std::string what;  // the keys, or the sound file's path

  bool operator==(const SendStep&) const = default;
};

struct FarEndRequest {
  ToolCommand command = ToolCommand::Help;
  std::filesystem::path socket;  // empty: the board's default place
  int port = 0;
  int lastPort = 0;                                   // tocar over a range of ports, port to lastPort; otherwise port
  std::vector<SendStep> sends;                        // digitos, falar, chamar
  std::filesystem::path recording;                    // ouvir, chamar --ouvir
  std::optional<std::chrono::milliseconds> duration;  // --segundos
  std::chrono::milliseconds giveUpAfter{std::chrono::seconds(30)};  // --desistir-apos
  bool awaitSpeech = false;  // chamar --esperar-fala: on the line until the board has spoken and gone quiet
};

struct UsageError {
  std::string message;  // in Portuguese, for stderr above the usage text
};

// The arguments after the program name.
std::variant<FarEndRequest, UsageError> parseFarEndArguments(std::span<const std::string_view> arguments);

std::string usageText(std::string_view program);
// "ktx-farend 4.0.0": the version the window logs.
std::string versionText(std::string_view program);

}  // namespace ktx_farend_tool
