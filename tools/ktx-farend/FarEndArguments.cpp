// SPDX-License-Identifier: BSD-3-Clause
#include "FarEndArguments.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "driver/Version.h"

namespace ktx_farend_tool {

namespace {

using std::chrono::milliseconds;

// Turns the command line into a FarEndRequest, or a UsageError at the first problem found. One
// pass splits the arguments into positionals and option-value pairs; the command is then looked
// up, its ports read, and the options applied last. Options may therefore stand before the
// command, since they are checked against it only once it is known. Two tables hold the names and
// what each command accepts. No file or socket is opened here.
struct CommandName {
  std::string_view name;
  ToolCommand command;
  std::size_t positionals;  // PORTA included
};

// Names are compared byte for byte, so the accented spelling needs its own entry. Each count
// excludes the command's own name.
constexpr std::array kCommands = {
    CommandName{"tocar", ToolCommand::Ring, 1},     CommandName{"digitos", ToolCommand::Digits, 2},
    CommandName{"dígitos", ToolCommand::Digits, 2}, CommandName{"falar", ToolCommand::Speak, 2},
    CommandName{"ouvir", ToolCommand::Listen, 2},   CommandName{"desligar", ToolCommand::HangUp, 1},
    CommandName{"estado", ToolCommand::State, 1},   CommandName{"chamar", ToolCommand::Call, 1},
    CommandName{"ajuda", ToolCommand::Help, 0},
};

enum class Option { Socket, GiveUpAfter, Seconds, Digits, Speak, Record, AwaitSpeech };

// Gives each command its own bit: Ring is 0 and gives 1, Call is 6 and gives 64, so an option for
// both has the mask 65. The enumerators must stay fewer than the bits of unsigned.
constexpr unsigned bitOf(ToolCommand command) { return 1u << static_cast<unsigned>(command); }
// With all bits set, a command added later takes the option without a change here.
constexpr unsigned kEveryCommand = ~0u;

struct OptionName {
  std::string_view name;
  Option option;
  unsigned allowedIn;  // bitOf() the commands that take it
  bool takesValue = true;
};

constexpr std::array kOptions = {
    OptionName{"--socket", Option::Socket, kEveryCommand},
    OptionName{"--desistir-apos", Option::GiveUpAfter, bitOf(ToolCommand::Ring) | bitOf(ToolCommand::Call)},
    OptionName{"--segundos", Option::Seconds, bitOf(ToolCommand::Listen) | bitOf(ToolCommand::Call)},
    OptionName{"--digitos", Option::Digits, bitOf(ToolCommand::Call)},
    OptionName{"--falar", Option::Speak, bitOf(ToolCommand::Call)},
    OptionName{"--ouvir", Option::Record, bitOf(ToolCommand::Call)},
    OptionName{"--esperar-fala", Option::AwaitSpeech, bitOf(ToolCommand::Call), false},
};

constexpr std::string_view kDtmfKeys = "0123456789*#ABCDabcd";
// 86400 seconds. The limit also turns away infinity, which from_chars can produce, before the
// conversion to an integer.
constexpr double kLongest_s = 24.0 * 60 * 60;

// Returns a pointer into the table, or null when no name matches. The tables are namespace
// constants, so the pointer stays valid after the call.
template <typename Entry>
const Entry* named(const auto& table, std::string_view name) {
  const auto found = std::find_if(table.begin(), table.end(), [name](const Entry& e) { return e.name == name; });
  return found == table.end() ? nullptr : &*found;
}

bool allowed(const OptionName& option, ToolCommand command) { return (option.allowedIn & bitOf(command)) != 0; }

std::optional<int> portFrom(std::string_view text) {
  int port = 0;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), port);
  // The number must use up the whole text, so "12a", "+5" and an empty text fail, as does a value
  // too big for int. There is no upper limit here.
  if (status != std::errc{} || end != text.data() + text.size() || port < 1) return std::nullopt;
  return port;
}

std::optional<milliseconds> secondsFrom(std::string_view text) {
  double seconds = 0;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // Written as !(seconds > 0) because each comparison with NaN is false, so NaN is refused as
  // well. The decimal sign is a dot: "2,5" stops at the comma and fails the end check.
  if (status != std::errc{} || end != text.data() + text.size() || !(seconds > 0) || seconds > kLongest_s) {
    return std::nullopt;
  }
  // Rounding keeps a product that lands just under a whole millisecond from losing one.
  return milliseconds(std::llround(seconds * 1000));
}

// The empty text is refused explicitly, because the search alone would find nothing wrong with it.
bool areDtmfKeys(std::string_view text) {
  return !text.empty() && text.find_first_not_of(kDtmfKeys) == std::string_view::npos;
}

UsageError usage(std::string message) { return UsageError{std::move(message)}; }

}  // namespace

std::variant<FarEndRequest, UsageError> parseFarEndArguments(std::span<const std::string_view> arguments) {
  FarEndRequest request;
  std::vector<std::string_view> positionals;
  std::vector<std::pair<const OptionName*, std::string_view>> options;  // a flag's value is empty
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument == "--ajuda" || argument == "-h" || argument == "--help") return request;
    if (argument == "--version" || argument == "-v") {
      request.command = ToolCommand::Version;
      return request;
    }
    if (argument.starts_with("--")) {
      const OptionName* option = named<OptionName>(kOptions, argument);
      if (option == nullptr) return usage("opção desconhecida: " + std::string(argument));
      if (!option->takesValue) {
        options.emplace_back(option, std::string_view{});
        continue;
      }
      if (i + 1 == arguments.size()) return usage("falta o valor de " + std::string(argument));
      options.emplace_back(option, arguments[++i]);
    } else {
      positionals.push_back(argument);
    }
  }
  if (positionals.empty()) return usage("falta o comando");

  const CommandName* command = named<CommandName>(kCommands, positionals[0]);
  if (command == nullptr) return usage("comando desconhecido: " + std::string(positionals[0]));
  request.command = command->command;
  if (request.command == ToolCommand::Help) return request;
  if (positionals.size() - 1 != command->positionals) {
    return usage("número de argumentos errado para " + std::string(command->name));
  }
  const std::string_view portText = positionals[1];
  const std::size_t dash = portText.find('-');
  const auto port = portFrom(portText.substr(0, dash));
  const auto lastPort = dash == std::string_view::npos ? port : portFrom(portText.substr(dash + 1));
  if (!port || !lastPort || *lastPort < *port) return usage("porta inválida: " + std::string(portText));
  if (*lastPort != *port && request.command != ToolCommand::Ring)
    return usage("um intervalo de portas só serve para tocar: " + std::string(portText));
  request.port = *port;
  request.lastPort = *lastPort;

  if (request.command == ToolCommand::Digits) {
    request.sends.push_back({SendStep::Kind::Digits, std::string(positionals[2])});
  } else if (request.command == ToolCommand::Speak) {
    request.sends.push_back({SendStep::Kind::Voice, std::string(positionals[2])});
  } else if (request.command == ToolCommand::Listen) {
    request.recording = positionals[2];
  }

  for (const auto& [option, value] : options) {
    if (!allowed(*option, request.command)) {
      return usage("a opção " + std::string(option->name) + " não serve para " + std::string(command->name));
    }
    switch (option->option) {
      case Option::Socket:
        request.socket = value;
        break;
      case Option::GiveUpAfter:
      case Option::Seconds: {
        const auto duration = secondsFrom(value);
        if (!duration) return usage("tempo inválido para " + std::string(option->name) + ": " + std::string(value));
        if (option->option == Option::Seconds) {
          request.duration = *duration;
        } else {
          request.giveUpAfter = *duration;
        }
        break;
      }
      case Option::Digits:
        request.sends.push_back({SendStep::Kind::Digits, std::string(value)});
        break;
      case Option::Speak:
        request.sends.push_back({SendStep::Kind::Voice, std::string(value)});
        break;
      case Option::Record:
        request.recording = value;
        break;
      case Option::AwaitSpeech:
        request.awaitSpeech = true;
        break;
    }
  }
  if (request.awaitSpeech && request.recording.empty())
    return usage("--esperar-fala ouve a placa para saber quando ela se calou: dê também --ouvir SAIDA.wav");
  for (const auto& step : request.sends) {
    if (step.kind == SendStep::Kind::Digits && !areDtmfKeys(step.what)) {
      return usage("dígitos inválidos: " + step.what + " (use 0-9, *, #, A-D)");
    }
  }
  return request;
}

std::string usageText(std::string_view program) {
  std::string text = "uso: ";
  text += program;
  text +=
      " [--socket CAMINHO] COMANDO PORTA ...\n"
      "Faz o papel do telefone do outro lado de uma linha da placa.\n"
      "\n"
      "Comandos:\n"
      "  tocar PORTA [--desistir-apos S]   chama a porta (1 s tocando, 4 s em silêncio)\n"
      "                                    até ser atendida; desiste após S s (padrão 30)\n"
      "  tocar PRIMEIRA-ULTIMA [--desistir-apos S]\n"
      "                                    chama as portas do intervalo (1-2048, por\n"
      "                                    exemplo) numa só conexão até todas atenderem\n"
      "  digitos PORTA TECLAS              disca as teclas em tons DTMF (0-9 * # A-D)\n"
      "  falar PORTA ARQUIVO               manda o som do arquivo como a voz de quem chama\n"
      "  ouvir PORTA SAIDA.wav [--segundos S]\n"
      "                                    grava o que a placa fala, por S s ou até a\n"
      "                                    linha ficar livre ou Ctrl-C\n"
      "  desligar PORTA                    quem chama desliga\n"
      "  estado PORTA                      mostra o estado da linha\n"
      "  chamar PORTA [--digitos TECLAS] [--falar ARQUIVO] [--ouvir SAIDA.wav]\n"
      "         [--esperar-fala] [--segundos S] [--desistir-apos S]\n"
      "                                    a chamada inteira: toca até atender, manda\n"
      "                                    falas e teclas na ordem dada, espera S s\n"
      "                                    (padrão 3) e desliga; com --esperar-fala,\n"
      "                                    espera a placa falar (um botão Fala) e\n"
      "                                    desliga 1,5 s depois que ela se cala\n"
      "  ajuda                             mostra este texto\n"
      "  --version                         mostra a versão\n"
      "\n"
      "O soquete padrão é $XDG_RUNTIME_DIR/kantorix4/linhas.sock (sem essa\n"
      "variável, $XDG_CACHE_HOME/kantorix4/linhas.sock, normalmente\n"
      "~/.cache/kantorix4/linhas.sock); ele só existe com a placa iniciada.\n"
      "A placa (o programa playlist) lê a configuração em\n"
      "~/.config/kantorix4/kantorix4.conf, grava cada chamada atendida em\n"
      "~/.local/state/kantorix4/gravacoes/ e conta o que houve em\n"
      "~/.local/state/kantorix4/placa.log.\n"
      "Sai com 0 se deu certo, 1 se a operação falhou (ou a saída não pôde\n"
      "ser escrita), 2 em erro de uso.\n";
  return text;
}

std::string versionText(std::string_view program) {
  return std::string(program) + " " + board::driver::kProductVersion + "\n" + board::driver::kCopyrightLines;
}

}  // namespace ktx_farend_tool
