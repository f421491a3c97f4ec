// SPDX-License-Identifier: BSD-3-Clause
// The board's driver core through its automation interface: start and stop, configuration
// errors, versions, error descriptions and the text that reaches callers' buffers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "automation/AutomationError.h"
#include "driver/AutomationText.h"
#include "driver/BoardConfig.h"
#include "driver/ConfigFileText.h"
#include "driver/DispatchIds.h"
#include "driver/ErrorTexts.h"
#include "driver/KantorixControl.h"
#include "driver/MediaThreads.h"
#include "driver/SavedState.h"
#include "driver/WholeText.h"
#include "media/MediaThreadCount.h"
#include "support/TempFolder.h"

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
    folder_ = temp_.path();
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
  void TearDown() override { control_.reset(); }
  std::int16_t call(automation::DispId id, std::vector<Variant> args = {}) {
    return control_->invoke(id, InvokeKind::Method, args).toI2();
  }
  std::string describe(std::int16_t code) {
    std::array<char, 256> buffer{};
    control_->invoke(
        dispid::DescribeError, InvokeKind::Method,
        std::vector<Variant>{Variant(code), Variant(automation::ByteBuffer{buffer.data(), buffer.size()})});
    return std::string(buffer.data());
  }
  void writeConfig(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }

  testsupport::TempFolder temp_{"ktx-driver"};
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
  // A byte-order mark, as some editors write, and comments after the values.
  writeConfig(folder_ / "lib" / "kantorix4.conf", "\xEF\xBB\xBF# placa de teste\n[placa]\nportas = 8   ; oito\n");
  writeConfig(folder_ / "config" / "kantorix4" / "kantorix4.conf",
              "[gravacao] ; onde\npasta = /tmp/x#y\t# não faz parte\nativa = nao\n");
  ASSERT_EQ(call(dispid::StartDriver), 0);
  EXPECT_EQ(control_->board().config().portCount, 8);
  EXPECT_EQ(control_->board().config().recordingFolder, "/tmp/x#y");
  EXPECT_FALSE(control_->board().config().recordingEnabled);
}

TEST_F(DriverCore, PortsAreSpreadOverTheConfiguredMediaThreads) {
  writeConfig(folder_ / "config" / "kantorix4" / "kantorix4.conf", "[placa]\nportas = 8\nnucleos = 3\n");
  ASSERT_EQ(call(dispid::StartDriver), 0);
  const auto* engine = control_->board().engine();
  ASSERT_EQ(engine->threadCount(), 3);
  std::vector<int> owners;
  for (int port = 0; port < 8; ++port) owners.push_back(engine->threadOf(port));
  EXPECT_EQ(owners, (std::vector<int>{0, 0, 0, 1, 1, 1, 2, 2}));
}

TEST(MediaThreadsOf, AsConfiguredOrOnePerFiveHundredPortsWithinTheCpusAndThePorts) {
  const int cpus = board::media::usableCpuCount();
  struct Case {
    int ports;
    int configured;
    int threads;
  };
  const Case cases[] = {
      {4, 0, 1},
      {500, 0, 1},
      {501, 0, std::min(2, cpus)},
      {2000, 0, std::min(4, cpus)},
      {2048, 0, std::min(5, cpus)},
      {2000, 1, 1},
      {2000, 8, 8},  // as configured, even past the CPUs
      {3, 8, 3},     // never a thread without ports
  };
  for (const auto& c : cases) {
    BoardConfig config;
    config.portCount = c.ports;
    config.mediaThreads = c.configured;
    EXPECT_EQ(mediaThreadsOf(config), c.threads) << c.ports << " ports, nucleos " << c.configured;
  }
}

TEST_F(DriverCore, ARecordingFolderThatCannotBeWrittenFailsTheStartNamingIt) {
  namespace fs = std::filesystem;
  std::ofstream(folder_ / "arquivo") << "não é uma pasta";
  struct Case {
    fs::path folder;
    std::string reason;
  };
  std::vector<Case> cases = {
      {folder_ / "arquivo", "não é uma pasta"},
      {folder_ / "arquivo" / "gravacoes",
       "não foi possível criar " + (folder_ / "arquivo").string() + ": não é uma pasta"},
  };
  if (::geteuid() != 0) {  // root writes anywhere
    fs::create_directories(folder_ / "somente-leitura");
    fs::permissions(folder_ / "somente-leitura", fs::perms::owner_read | fs::perms::owner_exec);
    cases.push_back({folder_ / "somente-leitura", "permissão negada"});
  }
  for (const auto& c : cases) {
    writeConfig(folder_ / "config" / "kantorix4" / "kantorix4.conf", "[gravacao]\npasta = " + c.folder.string() + "\n");
    EXPECT_EQ(call(dispid::StartDriver), toInt(ResultCode::LineFailure)) << c.folder;
    const std::string text = describe(toInt(ResultCode::LineFailure));
    EXPECT_NE(text.find(utf8ToCp1252("não é possível gravar as chamadas em " + c.folder.string() + ": " + c.reason)),
              std::string::npos)
        << text;
    call(dispid::StopDriver);
  }
  writeConfig(folder_ / "config" / "kantorix4" / "kantorix4.conf", "[gravacao]\nativa = nao\n");
  EXPECT_EQ(call(dispid::StartDriver), 0) << "nothing is checked when nothing is recorded";
}

TEST(ConfigExamples, TheReadMesExamplesParse) {
  // The indented lines after each file's configuration heading.
  struct Example {
    const char* file;
    const char* heading;
    const char* folder;
  };
  // Their pasta lines are commented examples, so that the blocks start the board as pasted.
  for (const auto& e :
       {Example{KTX_README, "## The board's configuration", ""}, Example{KTX_LEIAME, "Configuração da placa", ""}}) {
    std::ifstream in(e.file);
    std::string line;
    while (std::getline(in, line) && line != e.heading) {
    }
    std::string example;
    bool started = false;
    while (std::getline(in, line)) {
      if (line.starts_with("    ")) {
        example += line + "\n";
        started = true;
      } else if (started) {
        break;
      }
    }
    ASSERT_NE(example, "") << e.file;
    BoardConfig config;
    config.portCount = 1;
    const auto error = applyConfigText(example, e.file, config);
    ASSERT_FALSE(error) << error->message;
    EXPECT_EQ(config.portCount, 4) << e.file;
    EXPECT_EQ(config.lineKind, "simulada") << e.file;
    EXPECT_EQ(config.recordingFolder, e.folder) << e.file;
    EXPECT_TRUE(config.recordingEnabled) << e.file;
  }
}

TEST_F(DriverCore, AConfigurationThatIsNotASmallRegularFileFailsTheStartNamingIt) {
  namespace fs = std::filesystem;
  const auto file = folder_ / "config" / "kantorix4" / "kantorix4.conf";
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* reason;
  };
  const Case cases[] = {
      {"a folder", [&] { fs::create_directory(file); }, "não é um arquivo comum, é uma pasta"},
      // Reading these blocked the start for ever and grew without bound.
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "não é um arquivo comum, é um FIFO"},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file); },
       "não é um arquivo comum, é um dispositivo"},
      {"over the limit",
       [&] {
         std::ofstream(file) << "[placa]\n";
         fs::resize_file(file, kMaxConfigFile_bytes + 1);
       },
       "grande demais (o máximo é 1048576 bytes)"},
      {"a dangling folder",
       [&] {
         fs::remove(file.parent_path());
         std::ofstream(file.parent_path()) << "x";
       },
       "não foi possível ler o arquivo: não é uma pasta"},
  };
  for (const auto& c : cases) {
    fs::remove_all(file.parent_path());
    fs::create_directories(file.parent_path());
    c.make();
    EXPECT_EQ(call(dispid::StartDriver), toInt(ResultCode::ConfigInvalid)) << c.what;
    const std::string text = describe(toInt(ResultCode::ConfigInvalid));
    EXPECT_NE(text.find(utf8ToCp1252(file.string() + ": " + c.reason)), std::string::npos) << c.what << ": " << text;
    call(dispid::StopDriver);  // in case it started all the same
  }
  fs::remove_all(file.parent_path());
  EXPECT_EQ(call(dispid::StartDriver), 0) << "no file at all is no error";
}

TEST(ConfigFileText, AFolderTheUserCannotReadIsAnError) {
  namespace fs = std::filesystem;
  const testsupport::TempFolder temp("ktx-config");
  const fs::path& folder = temp.path();
  std::ofstream(folder / "kantorix4.conf") << "[placa]\n";
  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  const auto problemOf = [&] {
    const auto read = readConfigFile(folder / "kantorix4.conf");
    const auto* problem = std::get_if<ConfigFileProblem>(&read);
    return problem ? problem->message : std::string();
  };
  std::string seen;
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod(folder.c_str(), 0), 0);
    seen = problemOf();
  } else {
    // Root reads everything: the folder is then someone else's to be kept out of.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      constexpr uid_t kNobody = 65534;
      if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(1);
      const std::string text = problemOf();
      [[maybe_unused]] const ssize_t put = ::write(pipeEnds[1], text.data(), text.size());
      ::_exit(0);
    }
    ::close(pipeEnds[1]);
    char buffer[512];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
      seen.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ::chmod(folder.c_str(), 0700);  // for the folder's removal
  EXPECT_EQ(seen, (folder / "kantorix4.conf").string() + ": não foi possível ler o arquivo: permissão negada");
}

TEST_F(DriverCore, MalformedConfigurationFailsNamingFileLineAndProblem) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view text;
    int line;
    const char* problem;
  };
  const Case cases[] = {
      {"[placa]\nportas = quatro\n", 2, "'portas' deve ser um número"},
      {"[placa]\nportas = 0\n", 2, "'portas' deve ser um número"},
      {"[placa]\n\nlinha = isdn\n", 3, "'linha' deve ser"},
      {"[placa]\nnucleos = 0\n", 2, "'nucleos' deve ser um número de 1 a 64, não '0'"},
      {"[placa]\nnucleos = 65\n", 2, "'nucleos' deve ser um número de 1 a 64"},
      {"[placa]\nnucleos = dois\n", 2, "'nucleos' deve ser um número"},
      {"portas = 2\n", 1, "fora de uma seção"},
      {"[placa\n", 1, "seção sem ']'"},
      {"[outra]\n", 1, "seção desconhecida"},
      {"[placa]\nportas 4\n", 2, "esperado 'chave = valor'"},
      {"[placa]\ncor = azul\n", 2, "chave desconhecida 'cor'"},
      {"[placa]\nportas = 2\nlinha = simulada\nportas = 3\n", 4,
       "'portas' repetida na seção [placa]: já dada na linha 2"},
      {"[placa]\nportas = 2\n[gravacao]\nativa = sim\n[placa]\nportas = 3\n", 6,
       "'portas' repetida na seção [placa]: já dada na linha 2"},
      {"[gravacao]\nespera_disco = 0\n", 2, "'espera_disco' deve ser um número de 1 a 600, não '0'"},
      {"[gravacao]\nmemoria_espera = muita\n", 2, "'memoria_espera' deve ser um número de 1 a 4096"},
      {"[gravacao]\npasta = /tmp/gra\0vacoes\n"sv, 2, "tem um byte nulo (NUL)"},
      {"[placa]\nportas = 2\n\xEF\xBB\xBF[gravacao]\n", 3,
       "tem uma marca de ordem de bytes (BOM, U+FEFF) fora do início do arquivo"},
  };
  const auto file = folder_ / "config" / "kantorix4" / "kantorix4.conf";
  for (const auto& c : cases) {
    writeConfig(file, std::string(c.text));
    EXPECT_EQ(call(dispid::StartDriver), toInt(ResultCode::ConfigInvalid)) << c.text;
    const std::string text = describe(toInt(ResultCode::ConfigInvalid));
    EXPECT_NE(text.find(utf8ToCp1252(file.string() + ", linha " + std::to_string(c.line))), std::string::npos) << text;
    EXPECT_NE(text.find(utf8ToCp1252(c.problem)), std::string::npos) << text;
  }
  EXPECT_FALSE(control_->invoke(dispid::DriverEnabled, InvokeKind::PropertyGet, {}).toBool());
  // A byte-order mark that opens the file is no problem.
  writeConfig(file, "\xEF\xBB\xBF[placa]\nportas = 3\n");
  EXPECT_EQ(call(dispid::StartDriver), 0) << describe(toInt(ResultCode::ConfigInvalid));
  EXPECT_EQ(call(dispid::StopDriver), 0);
}

TEST_F(DriverCore, VersionsOfDriverAndComponent) {
  std::array<char, 256> buffer{};
  auto query = [&](std::int16_t selector) {
    buffer.fill('x');
    return call(dispid::QueryVersion,
                {Variant(automation::ByteBuffer{buffer.data(), buffer.size()}), Variant(selector)});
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

TEST(WholeText, LongNamesLoseTheirMiddleSoNoWordIsCut) {
  const std::string path = "/home/operador/" + std::string(300, 'p') + "/gravacoes";
  const std::string text = "Falha na linha: não é possível gravar as chamadas em " + path + ": Permission denied";
  const std::string fitted = fitWhole(text, 256);
  EXPECT_LE(fitted.size(), 255u);
  EXPECT_TRUE(fitted.starts_with("Falha na linha: não é possível gravar as chamadas em /home/")) << fitted;
  EXPECT_TRUE(fitted.ends_with("pppp/gravacoes: Permission denied")) << fitted;
  EXPECT_NE(fitted.find("..."), std::string::npos);

  EXPECT_EQ(fitWhole("curto", 256), "curto");
  EXPECT_EQ(fitWhole(std::string(255, 'x'), 256), std::string(255, 'x'));
  const std::string words = "uma frase de palavras curtas que não cabe";
  EXPECT_EQ(fitWhole(words, 20), "uma frase de...");
  EXPECT_LE(fitWhole(std::string(40, 'y'), 8).size(), 7u);
  EXPECT_EQ(fitWhole("abc", 0), "");
}

TEST_F(DriverCore, EveryDescriptionFitsTheBufferWithItsReasonWhole) {
  // A recording folder deep enough to take the description past 256 bytes twice over.
  std::filesystem::path deep = folder_ / "arquivo";
  std::ofstream(deep) << "não é uma pasta";
  for (int i = 0; i < 12; ++i) deep /= "uma-pasta-bem-funda";
  writeConfig(folder_ / "config" / "kantorix4" / "kantorix4.conf", "[gravacao]\npasta = " + deep.string() + "\n");
  ASSERT_EQ(call(dispid::StartDriver), toInt(ResultCode::LineFailure));
  const std::string whole = utf8ToCp1252(control_->board().describeError(toInt(ResultCode::LineFailure)));
  ASSERT_GT(whole.size(), 255u);
  const std::string text = describe(toInt(ResultCode::LineFailure));
  EXPECT_LT(text.size(), 256u);
  EXPECT_TRUE(text.starts_with(utf8ToCp1252("Falha na linha: [gravacao] pasta: não é possível gravar as chamadas em ")))
      << text;
  EXPECT_TRUE(text.ends_with(utf8ToCp1252(": não é uma pasta"))) << text;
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

TEST_F(DriverCore, AnUnusableSocketFolderLeavesTheLinesToTheHostAndSaysWhy) {
  // Someone else's kind of folder where the socket would go: the board does not use it, and
  // starts all the same.
  std::filesystem::create_directories(folder_ / "run" / "kantorix4");
  std::filesystem::permissions(folder_ / "run" / "kantorix4", std::filesystem::perms::all);
  ::testing::internal::CaptureStderr();
  const std::int16_t started = call(dispid::StartDriver);
  const std::string warning = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(started, 0);
  EXPECT_NE(warning.find("kantorix4: as linhas simuladas não vão receber chamadas de fora"), std::string::npos)
      << warning;
  EXPECT_NE(warning.find((folder_ / "run" / "kantorix4").string()), std::string::npos) << warning;
  EXPECT_FALSE(std::filesystem::exists(folder_ / "run" / "kantorix4" / "linhas.sock"));
  EXPECT_EQ(call(dispid::AnswerLine, {Variant(std::int16_t{1}), Variant(std::int32_t{0})}), 0);
}

TEST_F(DriverCore, ASecondBoardOnTheSameSocketFailsItsStart) {
  ASSERT_EQ(call(dispid::StartDriver), 0);
  KantorixControl second(host_);
  EXPECT_EQ(second.board().startDriver(), ResultCode::LineFailure);
  const std::string text = second.board().describeError(toInt(ResultCode::LineFailure));
  EXPECT_NE(text.find("as linhas simuladas não podem receber chamadas: outra placa já atende as linhas em"),
            std::string::npos)
      << text;
  EXPECT_FALSE(second.board().driverEnabled());
}

TEST_F(DriverCore, WithoutARuntimeFolderTheSocketGoesToTheUsersCache) {
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("XDG_CACHE_HOME", (folder_ / "cache").c_str(), 1);
  KantorixControl control(host_);  // the board takes its surroundings as it is made
  ASSERT_EQ(control.board().startDriver(), ResultCode::Ok);
  EXPECT_TRUE(std::filesystem::is_socket(folder_ / "cache" / "kantorix4" / "linhas.sock"));
  ::unsetenv("XDG_CACHE_HOME");
}
