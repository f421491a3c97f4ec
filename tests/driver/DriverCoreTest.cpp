// The board's driver core through its automation interface: start and stop, configuration
// errors, versions, error descriptions and the text that reaches callers' buffers.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "automation/AutomationError.h"
#include "driver/BoardConfig.h"
#include "driver/DispatchIds.h"
#include "driver/ErrorTexts.h"
#include "driver/KantorixControl.h"
#include "driver/SavedState.h"
#include "driver/TextCodec.h"

using namespace board::driver;
using automation::InvokeKind;
using automation::Variant;

namespace {

struct DropHost : automation::IHostThread {
  void post(std::function<void()>) override {}
};

class DriverCore : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("ktx-driver-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_ / "lib");
    std::filesystem::create_directories(folder_ / "config");
    ::setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (folder_ / "state").c_str(), 1);
    std::filesystem::create_directories(folder_ / "run");
    std::filesystem::permissions(folder_ / "run", std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", (folder_ / "run").c_str(), 1);
    control_ = std::make_unique<KantorixControl>(host_);
    const std::string state = formatSavedState({(folder_ / "lib" / "StockSigs/").string(), (folder_ / "lib").string()});
    control_->loadState(std::as_bytes(std::span(state.data(), state.size())));
  }
  void TearDown() override {
    control_.reset();
    std::filesystem::remove_all(folder_);
  }
  std::int16_t call(automation::DispId id, std::vector<Variant> args = {}) {
    return control_->invoke(id, InvokeKind::Method, args).toI2();
  }
  std::string describe(std::int16_t code) {
    std::array<char, 256> buffer{};
    control_->invoke(dispid::DescribeError, InvokeKind::Method,
                     std::vector<Variant>{Variant(code), Variant(automation::ByteBuffer{buffer.data(), buffer.size()})});
    return std::string(buffer.data());
  }
  void writeConfig(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }

  std::filesystem::path folder_;
  DropHost host_;
  std::unique_ptr<KantorixControl> control_;
};

}  // namespace

TEST_F(DriverCore, StartAndStopOnceEachOtherwiseAFailureCode) {
  auto enabled = [&] { return control_->invoke(dispid::DriverEnabled, InvokeKind::PropertyGet, {}).toBool(); };
  EXPECT_FALSE(enabled());
  EXPECT_EQ(call(dispid::StopDriver), toInt(ResultCode::DriverNotStarted));
  const auto socket = folder_ / "run" / "kantorix4" / "linhas.sock";
  EXPECT_FALSE(std::filesystem::exists(socket));
  EXPECT_EQ(call(dispid::StartDriver), 0);
  EXPECT_TRUE(enabled());
  EXPECT_TRUE(std::filesystem::is_socket(socket));  // callers reach the lines only while started
  EXPECT_EQ(call(dispid::StartDriver), toInt(ResultCode::DriverAlreadyStarted));
  EXPECT_EQ(call(dispid::StopDriver), 0);
  EXPECT_FALSE(enabled());
  EXPECT_FALSE(std::filesystem::exists(socket));
  EXPECT_EQ(call(dispid::StartDriver), 0);
}

TEST_F(DriverCore, ConfigurationSetsPortsAndLineKind) {
  writeConfig(folder_ / "lib" / "kantorix4.conf", "# placa de teste\n[placa]\nportas = 8\n");
  writeConfig(folder_ / "config" / "kantorix4" / "kantorix4.conf", "[gravacao]\npasta = /tmp/x\nativa = nao\n");
  ASSERT_EQ(call(dispid::StartDriver), 0);
  EXPECT_EQ(control_->board().config().portCount, 8);
  EXPECT_EQ(control_->board().config().recordingFolder, "/tmp/x");
  EXPECT_FALSE(control_->board().config().recordingEnabled);
}

TEST_F(DriverCore, MalformedConfigurationFailsNamingFileLineAndProblem) {
  struct Case {
    const char* text;
    int line;
    const char* problem;
  };
  const Case cases[] = {
      {"[placa]\nportas = quatro\n", 2, "'portas' deve ser um número"},
      {"[placa]\nportas = 0\n", 2, "'portas' deve ser um número"},
      {"[placa]\n\nlinha = isdn\n", 3, "'linha' deve ser"},
      {"portas = 2\n", 1, "fora de uma seção"},
      {"[placa\n", 1, "seção sem ']'"},
      {"[outra]\n", 1, "seção desconhecida"},
      {"[placa]\nportas 4\n", 2, "esperado 'chave = valor'"},
      {"[placa]\ncor = azul\n", 2, "chave desconhecida 'cor'"},
  };
  const auto file = folder_ / "config" / "kantorix4" / "kantorix4.conf";
  for (const auto& c : cases) {
    writeConfig(file, c.text);
    EXPECT_EQ(call(dispid::StartDriver), toInt(ResultCode::ConfigInvalid)) << c.text;
    const std::string text = describe(toInt(ResultCode::ConfigInvalid));
    EXPECT_NE(text.find(utf8ToCp1252(file.string() + ", linha " + std::to_string(c.line))), std::string::npos) << text;
    EXPECT_NE(text.find(utf8ToCp1252(c.problem)), std::string::npos) << text;
  }
  EXPECT_FALSE(control_->invoke(dispid::DriverEnabled, InvokeKind::PropertyGet, {}).toBool());
}

TEST_F(DriverCore, VersionsOfDriverAndComponent) {
  std::array<char, 256> buffer{};
  auto query = [&](std::int16_t selector) {
    buffer.fill('x');
    return call(dispid::QueryVersion, {Variant(automation::ByteBuffer{buffer.data(), buffer.size()}), Variant(selector)});
  };
  ASSERT_EQ(query(0), 0);
  EXPECT_NE(std::string(buffer.data()).find("Driver"), std::string::npos);
  ASSERT_EQ(query(1), 0);
  EXPECT_NE(std::string(buffer.data()).find("Componente"), std::string::npos);
  EXPECT_EQ(query(2), toInt(ResultCode::UnknownVersionSelector));
}

TEST_F(DriverCore, EveryCodeHasAPortugueseDescription) {
  for (const auto& t : allErrorTexts()) {
    EXPECT_FALSE(t.text.empty());
    EXPECT_EQ(describe(toInt(t.code)), utf8ToCp1252(t.text));
  }
  EXPECT_EQ(describe(1234), utf8ToCp1252("Código de resultado desconhecido: 1234"));
}

TEST_F(DriverCore, CallsWithWrongArgumentsFailAsCalls) {
  EXPECT_THROW(call(dispid::AnswerLine, {Variant(std::int16_t{1})}), automation::AutomationError);
  EXPECT_THROW(call(dispid::AnswerLine, {Variant(u"1"), Variant(std::int32_t{100})}), automation::AutomationError);
  EXPECT_THROW(call(999), automation::AutomationError);
}

TEST(TextCodec, BuffersGetTheTextCutToFitAndNulTerminated) {
  std::array<char, 8> buffer;
  buffer.fill('#');
  writeToBuffer({buffer.data(), 4}, "abcdef");
  EXPECT_EQ(std::string(buffer.data()), "abc");
  EXPECT_EQ(buffer[4], '#');  // nothing past the size handed over
  writeToBuffer({buffer.data(), 0}, "abc");
  EXPECT_EQ(buffer[0], 'a');
}

TEST(TextCodec, Utf16InWindows1252Out) {
  EXPECT_EQ(utf16ToUtf8(u"ação"), "ação");
  EXPECT_EQ(utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(utf8ToCp1252("Não €"), "N\xE3o \x80");
  EXPECT_EQ(utf8ToCp1252("日"), "?");
  EXPECT_EQ(utf8ToCp1252("\xC3"), "?");
}

TEST(SavedState, RoundTripsAndIgnoresWhatItDoesNotKnow) {
  const std::string text = formatSavedState({"/a/StockSigs/", "/a"}) + "Outra=1\nlixo\n";
  const SavedState s = parseSavedState(std::as_bytes(std::span(text.data(), text.size())));
  EXPECT_EQ(s.stockSigFolder, "/a/StockSigs/");
  EXPECT_EQ(s.libraryFolder, "/a");
}

TEST_F(DriverCore, AStartThatCannotOpenTheFarEndSocketFailsAndLeavesNothingRunning) {
  // Someone else's kind of folder where the socket would go: the board refuses it.
  std::filesystem::create_directories(folder_ / "run" / "kantorix4");
  std::filesystem::permissions(folder_ / "run" / "kantorix4", std::filesystem::perms::all);
  EXPECT_EQ(call(dispid::StartDriver), toInt(ResultCode::LineFailure));
  EXPECT_NE(describe(toInt(ResultCode::LineFailure)).find("kantorix4"), std::string::npos);
  EXPECT_FALSE(control_->invoke(dispid::DriverEnabled, InvokeKind::PropertyGet, {}).toBool());
  std::filesystem::permissions(folder_ / "run" / "kantorix4", std::filesystem::perms::owner_all);
  EXPECT_EQ(call(dispid::StartDriver), 0);
}
