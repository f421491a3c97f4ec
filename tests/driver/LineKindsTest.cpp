// SPDX-License-Identifier: BSD-3-Clause
// Line kinds as the configuration reader and the driver see them: a kind is its description, so a
// third one is read as the two built in are, and the built-in ones keep their operator texts.
#include <gtest/gtest.h>

#include <any>
#include <array>
#include <charconv>
#include <string>

#include "BoardFixture.h"
#include "driver/BoardConfig.h"
#include "driver/LineKinds.h"

namespace {

using board::driver::applyConfigText;
using board::driver::BoardConfig;
using board::driver::lineKinds;
using namespace board;

// A kind with one number and one secret of its own, as an analogue card might have.
struct CardSettings {
  int gain_db = 0;
  std::string pin;
};

line::KeyProblem readGain(std::string_view v, line::KindSettings& settings) {
  int n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size())
    return "'ganho' deve ser um número, não '" + std::string(v) + "'";
  std::any_cast<CardSettings&>(settings).gain_db = n;
  return std::nullopt;
}

line::KeyProblem readPin(std::string_view v, line::KindSettings& settings) {
  std::any_cast<CardSettings&>(settings).pin = std::string(v);
  return std::nullopt;
}

constexpr auto kCardKeys = std::to_array<line::ConfigKey>({
    {"ganho", readGain, false, "o ganho em dB (padrão 0)"},
    {"pin", readPin, true, "o PIN da placa (padrão: nenhum)"},
});

// "'simulada', 'sip' ou 'analogica'": the kinds' names as the configuration's messages list them.
std::string namesOf(const line::LineKindRegistry& kinds) {
  std::string names;
  const auto& all = kinds.kinds();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i > 0) names += i + 1 == all.size() ? " ou " : ", ";
    names += "'" + std::string(all[i].name) + "'";
  }
  return names;
}

line::LineKindRegistry withCard() {
  line::LineKindRegistry kinds = lineKinds();
  kinds.add({.name = "analogica",
             .displayName = "analógicas",
             .section = "analogica",
             .keys = kCardKeys,
             .secretKeysText = "um PIN",
             .makeSettings = [] { return line::KindSettings(CardSettings{}); }});
  return kinds;
}

TEST(LineKinds, AThirdKindIsReadFromItsDescriptionAlone) {
  const auto kinds = withCard();
  BoardConfig config;
  ASSERT_FALSE(applyConfigText("[placa]\nlinha = analogica\n[analogica]\nganho = -6\n", "k.conf", config, kinds));
  EXPECT_EQ(config.lineKind, "analogica");
  const auto* read = config.lineSettings.find("analogica");
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(std::any_cast<const CardSettings&>(*read).gain_db, -6);
  // Another kind's section untouched stays its defaults.
  EXPECT_EQ(config.lineSettings.find("sip"), nullptr);

  struct Case {
    const char* text;
    const char* problem;
  };
  const std::string notAKind = "k.conf, linha 2: 'linha' deve ser " + namesOf(kinds) + ", não 'fxs'";
  ASSERT_NE(notAKind.find("'analogica'"), std::string::npos);
  for (const auto& c : {
           Case{"[analogica]\nganho = alto\n", "k.conf, linha 2: 'ganho' deve ser um número, não 'alto'"},
           Case{"[analogica]\nvolume = 3\n", "k.conf, linha 2: chave desconhecida 'volume' na seção [analogica]"},
           Case{"[placa]\nlinha = fxs\n", notAKind.c_str()},
       }) {
    BoardConfig refused;
    const auto error = applyConfigText(c.text, "k.conf", refused, kinds);
    ASSERT_TRUE(error) << c.text;
    EXPECT_EQ(error->message, c.problem);
  }
}

TEST(LineKinds, TheBuiltInKindsKeepTheirTexts) {
  struct Case {
    const char* text;
    const char* problem;
  };
  const std::string notAKind = "k.conf, linha 2: 'linha' deve ser " + namesOf(lineKinds()) + ", não 'fxs'";
  for (const auto& c : {
           Case{"[placa]\nlinha = fxs\n", notAKind.c_str()},
           Case{"[analogica]\nganho = 1\n", "k.conf, linha 1: seção desconhecida [analogica]"},
           Case{"[sip]\nporta = 0\n", "k.conf, linha 2: 'porta' deve ser um número de 1 a 65535, não '0'"},
       }) {
    BoardConfig config;
    const auto error = applyConfigText(c.text, "k.conf", config);
    ASSERT_TRUE(error) << c.text;
    EXPECT_EQ(error->message, c.problem);
  }
  ASSERT_NE(lineKinds().find("sip"), nullptr);
  EXPECT_EQ(lineKinds().find("sip")->displayName, "SIP");
  EXPECT_EQ(lineKinds().find("simulada")->displayName, "simuladas");
}

TEST(LineKinds, AFileOthersMayReadRefusesTheKindsSecretByItsOwnName) {
  testsupport::TempFolder folder("ktx-kinds");
  const auto file = folder.path() / "k.conf";
  std::ofstream(file) << "[sip]\nsenha_entrada = s3gr3do\n";
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read);
  BoardConfig config;
  const auto error = board::driver::applyConfigFile(file, config);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message, file.string() +
                                ": tem uma senha SIP ('senha' ou 'senha_entrada'), mas outros usuários podem lê-lo; "
                                "deixe o arquivo privado (chmod 600 " +
                                file.string() + ")");
}

class SimulatedStart : public board::driver::testing::BoardFixture {};

TEST_F(SimulatedStart, TheStartsTraceNamesTheKindsLines) {
  ASSERT_EQ(board_->stopDriver(), board::driver::ResultCode::Ok);
  const std::string trace = traceText();
  EXPECT_NE(trace.find("Inicia Kantorix: a placa iniciou com 4 portas, linhas simuladas, mídia em 1 núcleo"),
            std::string::npos)
      << trace;
}

}  // namespace
