// SPDX-License-Identifier: BSD-3-Clause
#include "FarEndArguments.h"

#include <gtest/gtest.h>

#include <vector>

namespace ktx_farend_tool {
namespace {

using namespace std::chrono_literals;

std::variant<FarEndRequest, UsageError> parse(std::vector<std::string_view> arguments) {
  return parseFarEndArguments(arguments);
}

FarEndRequest accepted(std::vector<std::string_view> arguments) {
  auto parsed = parse(arguments);
  if (const auto* error = std::get_if<UsageError>(&parsed)) {
    ADD_FAILURE() << error->message;
    return {};
  }
  return std::get<FarEndRequest>(parsed);
}

TEST(FarEndArguments, ReadsEachCommand) {
  const auto ring = accepted({"tocar", "2"});
  EXPECT_EQ(ring.command, ToolCommand::Ring);
  EXPECT_EQ(ring.port, 2);
  EXPECT_EQ(ring.giveUpAfter, 30s);
  EXPECT_TRUE(ring.socket.empty());

  EXPECT_EQ(accepted({"tocar", "1", "--desistir-apos", "2.5"}).giveUpAfter, 2500ms);

  const auto digits = accepted({"digitos", "3", "123#*AbC"});
  EXPECT_EQ(digits.command, ToolCommand::Digits);
  EXPECT_EQ(digits.sends, (std::vector<SendStep>{{SendStep::Kind::Digits, "123#*AbC"}}));

  const auto speak = accepted({"falar", "1", "voz.wav"});
  EXPECT_EQ(speak.command, ToolCommand::Speak);
  EXPECT_EQ(speak.sends, (std::vector<SendStep>{{SendStep::Kind::Voice, "voz.wav"}}));

  const auto listen = accepted({"ouvir", "4", "saida.wav", "--segundos", "10"});
  EXPECT_EQ(listen.command, ToolCommand::Listen);
  EXPECT_EQ(listen.recording, "saida.wav");
  EXPECT_EQ(listen.duration, 10s);
  EXPECT_FALSE(accepted({"ouvir", "4", "saida.wav"}).duration) << "no end but Ctrl-C or an idle line";

  EXPECT_EQ(accepted({"desligar", "1"}).command, ToolCommand::HangUp);
  EXPECT_EQ(accepted({"estado", "1"}).command, ToolCommand::State);
  for (std::string_view help : {"ajuda", "--ajuda", "-h"}) EXPECT_EQ(accepted({help}).command, ToolCommand::Help);
  for (std::string_view version : {"--version", "-v"}) EXPECT_EQ(accepted({version}).command, ToolCommand::Version);
}

TEST(FarEndArguments, CallKeepsWhatToSendInTheOrderGiven) {
  const auto call = accepted({"--socket", "/tmp/s.sock", "chamar", "1", "--falar", "ola.wav", "--digitos", "12",
                              "--ouvir", "gravado.wav", "--segundos", "0.5", "--falar", "fim.wav"});
  EXPECT_EQ(call.command, ToolCommand::Call);
  EXPECT_EQ(call.socket, "/tmp/s.sock");
  EXPECT_EQ(call.sends, (std::vector<SendStep>{{SendStep::Kind::Voice, "ola.wav"},
                                               {SendStep::Kind::Digits, "12"},
                                               {SendStep::Kind::Voice, "fim.wav"}}));
  EXPECT_EQ(call.recording, "gravado.wav");
  EXPECT_EQ(call.duration, 500ms);
  EXPECT_EQ(accepted({"estado", "1", "--socket", "x.sock"}).socket, "x.sock") << "--socket may come anywhere";
  // A flag takes no value: what follows it is read as before.
  const auto awaiting = accepted({"chamar", "1", "--esperar-fala", "--ouvir", "s.wav"});
  EXPECT_TRUE(awaiting.awaitSpeech);
  EXPECT_EQ(awaiting.recording, "s.wav");
  EXPECT_FALSE(accepted({"chamar", "1", "--ouvir", "s.wav"}).awaitSpeech);
}

TEST(FarEndArguments, RejectsBadUsageSayingWhy) {
  const struct {
    std::vector<std::string_view> arguments;
    std::string_view messageHas;
  } cases[] = {
      {{}, "falta o comando"},
      {{"discar", "1"}, "discar"},
      {{"estado"}, "estado"},
      {{"estado", "1", "2"}, "estado"},
      {{"estado", "zero"}, "porta inválida"},
      {{"estado", "0"}, "porta inválida"},
      {{"estado", "-3"}, "-3"},
      {{"digitos", "1", "12x"}, "12x"},
      {{"chamar", "1", "--digitos", "9!"}, "9!"},
      {{"tocar", "1", "--desistir-apos"}, "falta o valor"},
      {{"tocar", "1", "--desistir-apos", "0"}, "tempo inválido"},
      {{"tocar", "1", "--desistir-apos", "muito"}, "muito"},
      {{"ouvir", "1", "a.wav", "--segundos", "-1"}, "tempo inválido"},
      {{"tocar", "1", "--segundos", "3"}, "não serve para tocar"},
      {{"estado", "1", "--ouvir", "a.wav"}, "não serve para estado"},
      {{"estado", "1", "--porta", "2"}, "--porta"},
      {{"chamar", "1", "--esperar-fala"}, "--ouvir"},
      {{"tocar", "1", "--esperar-fala"}, "não serve para tocar"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse(c.arguments);
    ASSERT_TRUE(std::holds_alternative<UsageError>(parsed)) << (c.arguments.empty() ? "" : c.arguments[0]);
    const auto& message = std::get<UsageError>(parsed).message;
    EXPECT_NE(message.find(c.messageHas), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace ktx_farend_tool
