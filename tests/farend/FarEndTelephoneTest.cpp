// SPDX-License-Identifier: BSD-3-Clause
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <sstream>
#include <thread>
#include <variant>

#include "FakeFarEndLines.h"
#include "FarEndArguments.h"
#include "InterruptFlag.h"
#include "SimulatedBoard.h"
#include "SocketTestClient.h"
#include "ToolCommands.h"
#include "farend/FarEndServer.h"
#include "support/Eventually.h"
#include "support/KeyTones.h"
#include "support/TempFolder.h"
#include "support/WavFiles.h"

namespace ktx_farend_tool {
namespace {

namespace fs = std::filesystem;
using board::Pcm;
using board::farend::FarEndServer;
using board::farend::LineView;
using board::farend::testing::FakeFarEndLines;
using board::farend::testing::SimulatedBoard;

// Runs the telephone tool's argument parser and request runner inside the test process, against a
// real FarEndServer whose lines are FakeFarEndLines. SetUp starts the server on a socket in a
// scratch folder before a test issues commands. Where a call has to be answered, a second thread
// plays the board and changes the line views while the tool runs. The tests then compare the exit
// code and both output texts with the state left in the lines, and one test goes through the shell
// to the built program instead.
struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// `info` must arrive zeroed, because libsndfile wants format 0 when opening for reading, and it
// leaves with the file's properties. The buffer holds one sample per frame, which fits mono
// recordings. A file that cannot be opened fails the test without stopping it and gives an empty
// Pcm.
Pcm readWav(const fs::path& path, SF_INFO& info) {
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    // No handle exists after a failed open, so the null argument asks libsndfile for its last open
    // error.
    ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
    return {};
  }
  Pcm pcm(static_cast<std::size_t>(info.frames));
  sf_read_short(file, pcm.data(), info.frames);
  sf_close(file);
  return pcm;
}

void writeWav(const fs::path& path, const Pcm& pcm) {
  SF_INFO info{};
  info.samplerate = board::kSampleRate_hz;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  // ASSERT returns from this helper only; the calling test goes on.
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  sf_write_short(file, pcm.data(), static_cast<sf_count_t>(pcm.size()));
  sf_close(file);
}

// The tool's own path from arguments to exit code, in this process, against `server`.
Outcome runTool(const FarEndServer& server, std::vector<std::string_view> arguments) {
  // The argument list holds views, so this string has to live until the request has run.
  const std::string socket = server.path().string();
  // The option goes in front of the command: {"estado", "2"} becomes {"--socket", path, "estado",
  // "2"}.
  arguments.insert(arguments.begin(), {"--socket", socket});
  const auto parsed = parseFarEndArguments(arguments);
  // A usage error ends here and nothing is sent to the server; its message takes the place of the
  // error stream.
  if (const auto* usage = std::get_if<UsageError>(&parsed)) return {kExitUsage, {}, usage->message};
  std::ostringstream out;
  std::ostringstream err;
  const int code = runFarEndRequest(std::get<FarEndRequest>(parsed), out, err);
  return {code, out.str(), err.str()};
}

class FarEndTelephoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server_.start(error)) << error;
  }
  // The interrupt flag lives outside the fixture, so one left raised would cut short the next
  // test's commands.
  void TearDown() override { setInterrupted(false); }

  Outcome run(std::vector<std::string_view> arguments) { return runTool(server_, std::move(arguments)); }

  testsupport::TempFolder folder_{"ktx-farend"};
  FakeFarEndLines lines_{2};
  // Declared last because it is built from the lines and the folder; it is also destroyed first,
  // while both still exist.
  FarEndServer server_{lines_, folder_.path() / "kantorix4" / "linhas.sock"};
};

TEST_F(FarEndTelephoneTest, ShowsTheStateInPortuguese) {
  lines_.at(2).setView(LineView::Connected);
  const auto shown = run({"estado", "2"});
  EXPECT_EQ(shown.exitCode, kExitDone) << shown.err;
  EXPECT_EQ(shown.out, "porta 2: atendida (connected)\n");

  // With two lines, 3 is the first port out of range. It counts as a failed request, not as a
  // usage error.
  const auto missing = run({"estado", "3"});
  EXPECT_EQ(missing.exitCode, kExitFailed);
  EXPECT_NE(missing.err.find("porta inexistente"), std::string::npos) << missing.err;
}

TEST_F(FarEndTelephoneTest, SaysTheBoardIsNotStartedWhenThereIsNoSocket) {
  // The path stays readable after stop(), and the message has to quote it.
  server_.stop();
  const auto outcome = run({"estado", "1"});
  EXPECT_EQ(outcome.exitCode, kExitFailed);
  EXPECT_NE(outcome.err.find("a placa não está iniciada"), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find(server_.path().string()), std::string::npos) << outcome.err;
}

TEST_F(FarEndTelephoneTest, ReachesABoardWhoseSocketPathIsTooLongForAnAddress) {
  // Each step adds 12 characters until the folder alone has at least 120, more than the 108 bytes
  // Linux gives sun_path.
  fs::path deep = folder_.path();
  while (deep.string().size() < 120) deep /= "pasta-funda";
  fs::create_directories(deep);
  FarEndServer server(lines_, deep / "kantorix4" / "linhas.sock");
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;
  const std::string socket = server.path().string();
  const std::vector<std::string_view> arguments = {"--socket", socket, "estado", "1"};
  const auto parsed = parseFarEndArguments(arguments);
  // std::get below would throw on a usage error, so the test stops here first.
  ASSERT_TRUE(std::holds_alternative<FarEndRequest>(parsed));
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(runFarEndRequest(std::get<FarEndRequest>(parsed), out, err), kExitDone) << err.str();
  EXPECT_EQ(out.str(), "porta 1: livre (idle)\n");
}

TEST_F(FarEndTelephoneTest, RingsUntilAnswered) {
  // The board's thread starts with this object and answers on the fifth 20 ms frame that carries
  // ring, about 100 ms in. The exact output below therefore allows a single "Ring..." line before
  // the answer.
  SimulatedBoard board(lines_, true);
  const auto outcome = run({"tocar", "1"});
  EXPECT_EQ(outcome.exitCode, kExitDone) << outcome.err;
  EXPECT_EQ(outcome.out, "Ring...\natendida\n");
  EXPECT_TRUE(lines_.at(1).callerPresent()) << "the caller stays on the line";
  EXPECT_FALSE(lines_.at(1).ringSignal());
  EXPECT_TRUE(lines_.hungUp().empty());
}

TEST_F(FarEndTelephoneTest, GivesUpAndHangsUp) {
  SimulatedBoard board(lines_, false);
  // The limit is typed with a point, 0.3, and reported with a decimal comma, 0,3.
  const auto outcome = run({"tocar", "1", "--desistir-apos", "0.3"});
  EXPECT_EQ(outcome.exitCode, kExitFailed);
  EXPECT_NE(outcome.err.find("ninguém atendeu em 0,3 s"), std::string::npos) << outcome.err;
  // Shows that ring did reach the board, so the failure comes from nobody answering.
  EXPECT_GT(board.ringFrames(), 0);
  EXPECT_FALSE(lines_.at(1).ringSignal());
  EXPECT_FALSE(lines_.at(1).callerPresent());
  EXPECT_EQ(lines_.hungUp(), std::vector<int>{1});
}

TEST_F(FarEndTelephoneTest, CtrlCWhileRingingHangsUp) {
  SimulatedBoard board(lines_, false);
  // Raised before the tool starts, so the test needs neither a real signal nor timing. The board
  // does not answer, which leaves the flag to end the ringing.
  setInterrupted(true);
  const auto outcome = run({"tocar", "1"});
  EXPECT_EQ(outcome.exitCode, kExitFailed);
  EXPECT_NE(outcome.err.find("interrompido"), std::string::npos) << outcome.err;
  EXPECT_FALSE(lines_.at(1).callerPresent());
  EXPECT_EQ(lines_.hungUp(), std::vector<int>{1});
}

TEST_F(FarEndTelephoneTest, KeysAndSoundFilesReachTheBoardAsTones) {
  SimulatedBoard board(lines_, true);
  const fs::path seven = folder_.path() / "sete.wav";
  writeWav(seven, testsupport::keyTones("7"));
  // The caller stays on the line when this command ends, so the next two commands, each a run of
  // its own, speak into the same call.
  ASSERT_EQ(run({"tocar", "1"}).exitCode, kExitDone);
  const auto digits = run({"digitos", "1", "42#"});
  EXPECT_EQ(digits.exitCode, kExitDone) << digits.err;
  const auto spoken = run({"falar", "1", seven.string()});
  EXPECT_EQ(spoken.exitCode, kExitDone) << spoken.err;
  // Keys from the first command and the tone from the file arrive in one sequence: "42#" and then
  // "7".
  EXPECT_EQ(board.digits(), "42#7");
}

TEST_F(FarEndTelephoneTest, ARefusedSoundFileFailsBeforeTheLineIsTouched) {
  // The temporary path string lasts until the end of this full expression, long enough for run().
  // An argument list built beforehand would keep a view of a dead string.
  const auto outcome = run({"chamar", "1", "--falar", (folder_.path() / "nao-existe.wav").string()});
  EXPECT_EQ(outcome.exitCode, kExitFailed);
  EXPECT_NE(outcome.err.find("nao-existe.wav"), std::string::npos) << outcome.err;
  EXPECT_FALSE(lines_.at(1).callerPresent());
}

TEST_F(FarEndTelephoneTest, MakesAWholeCallAndRecordsWhatTheBoardSaid) {
  SimulatedBoard board(lines_, true);
  const fs::path recording = folder_.path() / "gravado.wav";
  const auto outcome = run({"chamar", "1", "--digitos", "159", "--ouvir", recording.string(), "--segundos", "0.3"});
  EXPECT_EQ(outcome.exitCode, kExitDone) << outcome.err;
  EXPECT_NE(outcome.out.find("atendida"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("desligado"), std::string::npos) << outcome.out;
  EXPECT_EQ(board.digits(), "159");
  EXPECT_EQ(lines_.hungUp(), std::vector<int>{1});

  // Zeroed because readWav opens the file for reading with it.
  SF_INFO info{};
  const Pcm heard = readWav(recording, info);
  EXPECT_EQ(info.samplerate, board::kSampleRate_hz);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  // Three keys of 200 ms and the 300 ms wait: the board spoke all along.
  EXPECT_GT(heard.size(), board::samplesForMs(800));
  // The board numbers its samples one by one while connected, so only steps between neighbours
  // matter, not the first value: 41, 42 is whole and 41, 43 is one gap. The cast back to Sample
  // lets the count wrap from its highest value to its lowest without counting as a gap.
  std::size_t gaps = 0;
  for (std::size_t i = 1; i < heard.size(); ++i) {
    if (static_cast<board::Sample>(heard[i - 1] + 1) != heard[i]) ++gaps;
  }
  EXPECT_EQ(gaps, 0u) << "the board's counting pattern should arrive whole and in order";
}

TEST_F(FarEndTelephoneTest, ListensUntilTheLineGoesIdle) {
  SimulatedBoard board(lines_, true);
  ASSERT_EQ(run({"tocar", "1"}).exitCode, kExitDone);
  const fs::path recording = folder_.path() / "ouvido.wav";
  // The line goes idle once the tool has heard a good part of the call.
  std::thread hangUpOnceHeard([this, &recording] {
    // Polls the file while the tool is still writing it. EXPECT lets the thread carry on after a
    // failure and idle the line; otherwise the listening command below would have nothing to end
    // it.
    EXPECT_TRUE(
        testsupport::eventually([&] { return testsupport::readWav(recording).size() > board::samplesForMs(100); }));
    lines_.at(1).setView(LineView::Idle);
  });
  const auto outcome = run({"ouvir", "1", recording.string()});
  // The thread uses `recording` by reference, so it has to finish before the test returns.
  hangUpOnceHeard.join();
  EXPECT_EQ(outcome.exitCode, kExitDone) << outcome.err;
  EXPECT_NE(outcome.out.find("a linha ficou livre"), std::string::npos) << outcome.out;
  SF_INFO info{};
  EXPECT_GT(readWav(recording, info).size(), board::samplesForMs(100));
}

// The binary itself, as a user runs it.
TEST_F(FarEndTelephoneTest, TheProgramReportsStateAndExitCodes) {
  // Appends the command's output to `output` and gives its exit code, or -1 when the pipe fails or
  // the program does not exit normally. popen's "r" captures standard output only, hence the
  // redirection of errors into it.
  const auto shell = [](const std::string& command, std::string& output) {
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return -1;
    char chunk[512];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, got);
    // pclose gives a wait status, not an exit code, so it needs decoding.
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // The single quotes keep a path with spaces together as one shell word.
  const std::string program = std::string("'") + KTX_FAREND_PROGRAM + "' --socket '" + server_.path().string() + "'";
  std::string output;
  EXPECT_EQ(shell(program + " estado 1", output), kExitDone) << output;
  EXPECT_EQ(output, "porta 1: livre (idle)\n");
  // shell() appends, so the earlier text has to go before an exact or partial match.
  output.clear();
  EXPECT_EQ(shell(program + " estado", output), kExitUsage) << output;
  EXPECT_NE(output.find("uso: ktx-farend"), std::string::npos) << output;
  output.clear();
  server_.stop();
  EXPECT_EQ(shell(program + " desligar 1", output), kExitFailed) << output;
  EXPECT_NE(output.find("a placa não está iniciada"), std::string::npos) << output;
}

// A board of a hundred ports that answers each ringing line a little after its ring comes.
class RangeTelephoneTest : public ::testing::Test {
 protected:
  static constexpr int kPorts = 100;

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server_.start(error)) << error;
  }
  void TearDown() override {
    // Set before the join, or the answering loop would never end. The join also has to come before
    // the fixture goes: the thread uses its members, and destroying a joinable std::thread
    // terminates the process.
    stop_ = true;
    if (answerer_.joinable()) answerer_.join();
  }
  // Ports past `lastAnswering` ring out.
  void answerUpTo(int lastAnswering) {
    // Call this once per test, since assigning over a running std::thread terminates the process.
    answerer_ = std::thread([this, lastAnswering] {
      while (!stop_) {
        // Only lines already ringing are connected; idle and answered ones are left as they are.
        // The sweep repeats about every 5 ms.
        for (int port = 1; port <= lastAnswering; ++port)
          if (lines_.at(port).view() == LineView::Ringing) lines_.at(port).setView(LineView::Connected);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  Outcome run(std::vector<std::string_view> arguments) { return runTool(server_, std::move(arguments)); }

  testsupport::TempFolder folder_{"ktx-farend"};
  FakeFarEndLines lines_{kPorts};
  FarEndServer server_{lines_, folder_.path() / "kantorix4" / "linhas.sock"};
  // Atomic because the test thread writes it while the answering thread reads it.
  std::atomic<bool> stop_{false};
  std::thread answerer_;
};

TEST_F(RangeTelephoneTest, RingsARangeOfPortsOverOneConnectionUntilEachIsAnswered) {
  answerUpTo(kPorts);
  const auto outcome = run({"tocar", "1-100"});
  EXPECT_EQ(outcome.exitCode, kExitDone) << outcome.err;
  for (int port = 1; port <= kPorts; ++port) {
    // The space after the number keeps port 1 from matching the line for port 10 or 100. The order
    // of the answers is not checked.
    EXPECT_NE(outcome.out.find("porta " + std::to_string(port) + " atendida\n"), std::string::npos) << port;
    EXPECT_EQ(lines_.at(port).view(), LineView::Connected) << port;
    EXPECT_FALSE(lines_.at(port).ringSignal()) << port;
  }
  EXPECT_TRUE(lines_.hungUp().empty());
}

TEST_F(RangeTelephoneTest, PortsOfARangeThatRingOutAreHungUpAndCounted) {
  // Ports 1 to 98 answer, which leaves 99 and 100 to ring out: the "2 de 100" below.
  answerUpTo(kPorts - 2);
  const auto outcome = run({"tocar", "1-100", "--desistir-apos", "0.5"});
  EXPECT_EQ(outcome.exitCode, kExitFailed);
  EXPECT_NE(outcome.err.find("2 de 100 portas não atenderam em 0,5 s"), std::string::npos) << outcome.err;
  EXPECT_EQ(lines_.hungUp(), (std::vector<int>{99, 100}));
  // A range that runs backwards is a usage error, and so is any range given to "estado".
  EXPECT_EQ(run({"tocar", "5-4"}).exitCode, kExitUsage);
  EXPECT_EQ(run({"estado", "1-2"}).exitCode, kExitUsage);
}

TEST_F(FarEndTelephoneTest, AToolTurnedAwayByAFullBoardSaysSo) {
  // Each client keeps its place on the server until it is destroyed, so the list has to outlive
  // the attempts below.
  std::vector<std::unique_ptr<board::farend::testing::SocketTestClient>> holders;
  for (int i = 0; i < server_.maxClients(); ++i) {
    holders.push_back(std::make_unique<board::farend::testing::SocketTestClient>(server_.path()));
    // The reply proves that the server has taken this client in; connect() alone can succeed while
    // the connection still waits in the queue.
    ASSERT_EQ(holders.back()->ask("PORTS\n"), "OK 2");
  }
  // The refusal races the tool's first command: each time it must still say what it is.
  for (int attempt = 0; attempt < 20; ++attempt) {
    const auto outcome = run({"estado", "1"});
    EXPECT_EQ(outcome.exitCode, kExitFailed);
    EXPECT_NE(outcome.err.find("clientes demais conectados: o limite é 10"), std::string::npos) << outcome.err;
  }
}

}  // namespace
}  // namespace ktx_farend_tool
