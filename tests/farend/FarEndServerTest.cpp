// SPDX-License-Identifier: BSD-3-Clause
#include "farend/FarEndServer.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <thread>

#include "FakeFarEndLines.h"
#include "SocketTestClient.h"
#include "farendprotocol/FarEndProtocol.h"
#include "farendprotocol/FarEndReplies.h"
#include "support/TempFolder.h"

namespace board::farend {
namespace {

using namespace std::chrono_literals;
using farend::LineView;
using testing::FakeFarEndLines;
using testing::SocketTestClient;

class FarEndServerTest : public ::testing::Test {
 protected:
  FarEndServerTest() : server_(lines_, folder_.path() / "kantorix4" / "linhas.sock") {}

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server_.start(error)) << error;
  }

  // Waits for the media side to have something, as the real media thread would poll.
  static Pcm receiveWithin(farend::FarEndLink& link, std::size_t count, std::chrono::milliseconds wait = 2s) {
    Pcm got(count);
    std::size_t filled = 0;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (filled < count && std::chrono::steady_clock::now() < deadline) {
      filled += link.takeFromCaller(std::span<Sample>(got).subspan(filled));
      if (filled < count) std::this_thread::sleep_for(1ms);
    }
    got.resize(filled);
    return got;
  }

  testsupport::TempFolder folder_{"ktx-farend"};
  FakeFarEndLines lines_{4};
  FarEndServer server_;
};

TEST_F(FarEndServerTest, AnswersPortsAndState) {
  SocketTestClient client(server_.path());
  ASSERT_TRUE(client.connected());
  EXPECT_EQ(client.ask("PORTS\n"), "OK 4");
  EXPECT_EQ(client.ask("STATE 2\n"), "OK idle");
  const std::array<std::pair<LineView, std::string_view>, 3> views = {
      {{LineView::Ringing, "OK ringing"}, {LineView::Connected, "OK connected"}, {LineView::Seized, "OK seized"}}};
  for (const auto& [view, reply] : views) {
    lines_.at(2).setView(view);
    EXPECT_EQ(client.ask("STATE 2\r\n"), reply);
  }
}

TEST_F(FarEndServerTest, RingSetsTheSignalAndBringsTheCaller) {
  SocketTestClient client(server_.path());
  EXPECT_EQ(client.ask("RING 3 on\n"), "OK");
  EXPECT_TRUE(lines_.at(3).ringSignal());
  EXPECT_TRUE(lines_.at(3).callerPresent());
  EXPECT_FALSE(lines_.at(1).ringSignal());
  EXPECT_EQ(client.ask("RING 3 off\n"), "OK");
  EXPECT_FALSE(lines_.at(3).ringSignal());
  EXPECT_TRUE(lines_.at(3).callerPresent()) << "between bursts the caller is still there";
}

TEST_F(FarEndServerTest, HangUpLeavesTheLineAndTellsTheBoard) {
  SocketTestClient client(server_.path());
  ASSERT_EQ(client.ask("RING 2 on\n"), "OK");
  EXPECT_EQ(client.ask("HANGUP 2\n"), "OK");
  EXPECT_FALSE(lines_.at(2).ringSignal());
  EXPECT_FALSE(lines_.at(2).callerPresent());
  EXPECT_EQ(lines_.hungUp(), std::vector<int>{2});
}

TEST_F(FarEndServerTest, AudioReachesTheBoardWithoutAReply) {
  SocketTestClient client(server_.path());
  Pcm voice(320);
  std::iota(voice.begin(), voice.end(), Sample{-160});
  ASSERT_TRUE(client.write(commandLine({CommandKind::Audio, 1, false, voice})));
  ASSERT_TRUE(client.write(commandLine({CommandKind::Audio, 1, false, {7, 8}})));
  EXPECT_EQ(client.ask("PORTS\n"), "OK 4") << "an accepted AUDIO line has no reply";
  Pcm expected = voice;
  expected.push_back(7);
  expected.push_back(8);
  EXPECT_EQ(receiveWithin(lines_.at(1), expected.size()), expected);
  EXPECT_TRUE(receiveWithin(lines_.at(2), 1, 0ms).empty());
}

TEST_F(FarEndServerTest, AudioBeyondTheBufferIsAnError) {
  SocketTestClient client(server_.path());
  const std::string line = commandLine({CommandKind::Audio, 1, false, Pcm(kMaxAudioLine_samples, 1)});
  // Twice the buffer, whatever it was rounded up to.
  const std::size_t lines = 2 * farend::FarEndLink::kAudioBuffer_samples / kMaxAudioLine_samples;
  std::string burst;
  for (std::size_t i = 0; i < lines; ++i) burst += line;
  ASSERT_TRUE(client.write(burst));
  const auto reply = client.readLine();
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->starts_with("ERR ")) << *reply;
  EXPECT_NE(reply->find("buffer"), std::string::npos) << *reply;
}

TEST_F(FarEndServerTest, ListenStreamsWhatTheBoardSends) {
  SocketTestClient client(server_.path());
  farend::FarEndLink& link = lines_.at(2);
  Pcm beforeListening(kFrame_samples, 99);
  link.sendFrame(beforeListening);
  ASSERT_EQ(client.ask("LISTEN 2 on\n"), "OK");

  Pcm frame(kFrame_samples);
  std::iota(frame.begin(), frame.end(), Sample{1});
  link.sendFrame(frame);
  link.sendFrame(frame);
  Pcm heard;
  while (heard.size() < 2 * frame.size()) {
    const auto line = client.readLine();
    ASSERT_TRUE(line) << "heard only " << heard.size() << " samples";
    const auto parsed = parseServerLine(*line);
    ASSERT_EQ(parsed.kind, ServerLine::Kind::Audio) << *line;
    EXPECT_EQ(parsed.port, 2);
    EXPECT_LE(parsed.samples.size(), kMaxAudioLine_samples);
    heard.insert(heard.end(), parsed.samples.begin(), parsed.samples.end());
  }
  Pcm expected = frame;
  expected.insert(expected.end(), frame.begin(), frame.end());
  EXPECT_EQ(heard, expected);

  EXPECT_EQ(client.ask("LISTEN 2 off\n"), "OK");
  link.sendFrame(frame);
  EXPECT_FALSE(client.readLine(100ms)) << "nothing more once listening is off";
}

TEST_F(FarEndServerTest, ListeningEndsWithTheClient) {
  farend::FarEndLink& link = lines_.at(1);
  {
    SocketTestClient client(server_.path());
    ASSERT_EQ(client.ask("LISTEN 1 on\n"), "OK");
  }
  SocketTestClient other(server_.path());
  ASSERT_EQ(other.ask("PORTS\n"), "OK 4");  // the server has seen the first one go
  link.sendFrame(Pcm(kFrame_samples, 5));
  std::array<Sample, kFrame_samples> out{};
  EXPECT_EQ(link.takeFromBoard(out), 0u) << "the link should have stopped keeping audio";
}

TEST_F(FarEndServerTest, MalformedCommandsGetAnErrorAndChangeNothing) {
  SocketTestClient client(server_.path());
  for (std::string_view bad :
       {"RING 1 maybe\n", "RING 9 on\n", "ring 1 on\n", "HANGUP\n", "AUDIO 1 %%%%\n", "LISTEN 1\n", "BOGUS\n"}) {
    const auto reply = client.ask(bad);
    ASSERT_TRUE(reply) << bad;
    EXPECT_TRUE(reply->starts_with("ERR ")) << bad << " -> " << *reply;
  }
  for (int port = 1; port <= 4; ++port) {
    EXPECT_FALSE(lines_.at(port).ringSignal());
    EXPECT_FALSE(lines_.at(port).callerPresent());
    EXPECT_TRUE(receiveWithin(lines_.at(port), 1, 0ms).empty());
  }
  EXPECT_TRUE(lines_.hungUp().empty());
}

TEST_F(FarEndServerTest, AnOverlongLineGetsOneErrorAndTheConnectionGoesOn) {
  SocketTestClient client(server_.path());
  // Sent in pieces so the server sees the overflow before the newline.
  const std::string piece(3000, 'R');
  ASSERT_TRUE(client.write(piece));
  std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(client.write(piece + " on\nRING 1 on\n"));
  const auto first = client.readLine();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->starts_with("ERR ")) << *first;
  EXPECT_NE(first->find("1024"), std::string::npos) << *first;
  EXPECT_EQ(client.readLine(), "OK");
  EXPECT_TRUE(lines_.at(1).ringSignal());
}

TEST_F(FarEndServerTest, ServesTwoClientsAtOnce) {
  SocketTestClient ringing(server_.path());
  SocketTestClient listening(server_.path());
  ASSERT_EQ(listening.ask("LISTEN 4 on\n"), "OK");
  ASSERT_EQ(ringing.ask("RING 3 on\n"), "OK");
  lines_.at(4).sendFrame(Pcm(kFrame_samples, 3));
  const auto audio = listening.readLine();
  ASSERT_TRUE(audio);
  EXPECT_EQ(parseServerLine(*audio).port, 4);
  EXPECT_EQ(ringing.ask("STATE 3\n"), "OK ringing");
  EXPECT_FALSE(ringing.readLine(50ms)) << "audio goes only to the client that listens";
}

TEST_F(FarEndServerTest, AClientThatDoesNotReadCostsTheOthersNothing) {
  SocketTestClient deaf(server_.path());
  ASSERT_EQ(deaf.ask("LISTEN 1 on\n"), "OK");
  SocketTestClient other(server_.path());
  const Pcm second(kSampleRate_hz, 1000);  // one second of board audio at a time
  for (int i = 0; i < 30; ++i) {
    lines_.at(1).sendFrame(second);
    ASSERT_EQ(other.ask("STATE 1\n"), "OK idle") << "after " << i << " s";
  }
}

TEST_F(FarEndServerTest, StopRemovesTheSocketAndClosesClients) {
  SocketTestClient client(server_.path());
  ASSERT_EQ(client.ask("PORTS\n"), "OK 4");
  server_.stop();
  EXPECT_FALSE(std::filesystem::exists(server_.path()));
  EXPECT_TRUE(client.closedWithin(1s));
  std::string error;
  ASSERT_TRUE(server_.start(error)) << error;
  SocketTestClient again(server_.path());
  EXPECT_EQ(again.ask("PORTS\n"), "OK 4");
}

TEST(FarEndServerIdleTest, ConnectionsThatSendNothingAreDroppedSoTheyCannotKeepOthersOut) {
  constexpr auto kIdle = 300ms;
  testsupport::TempFolder folder{"ktx-farend"};
  FakeFarEndLines lines{2};
  FarEndServer server(lines, folder.path() / "kantorix4" / "linhas.sock", kIdle);
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;

  std::vector<std::unique_ptr<SocketTestClient>> idle;
  for (int i = 0; i < server.maxClients() - 1; ++i) {
    idle.push_back(std::make_unique<SocketTestClient>(server.path()));
    ASSERT_EQ(idle.back()->ask("PORTS\n"), "OK 2");  // admitted; silent from now on
  }
  SocketTestClient listener(server.path());
  ASSERT_EQ(listener.ask("LISTEN 1 on\n"), "OK");
  SocketTestClient turnedAway(server.path());
  const auto full = turnedAway.readLine();
  ASSERT_TRUE(full);
  EXPECT_NE(full->find("clientes demais"), std::string::npos) << *full;

  for (auto& client : idle) {
    const auto farewell = client->readLine(3 * kIdle);
    ASSERT_TRUE(farewell);
    EXPECT_EQ(*farewell, "ERR conexão encerrada por ficar parada: nada recebido em 300 ms");
    EXPECT_TRUE(client->closedWithin(1s));
  }
  SocketTestClient newcomer(server.path());
  EXPECT_EQ(newcomer.ask("PORTS\n"), "OK 2");
  EXPECT_EQ(listener.ask("STATE 1\n"), "OK idle") << "a client that listens is not idle";
}

TEST(FarEndServerRoomTest, ServesAClientForEachPortAndMakesRoomOnlyFromThoseThatNoLongerCommand) {
  constexpr auto kRoom = 300ms;
  constexpr int kPorts = 24;
  testsupport::TempFolder folder{"ktx-farend"};
  FakeFarEndLines lines{kPorts};
  FarEndServer server(lines, folder.path() / "kantorix4" / "linhas.sock", FarEndServer::kIdleLimit, kRoom);
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;
  ASSERT_EQ(server.maxClients(), kPorts + FarEndServer::kSpareClients);

  // One listens, one keeps asking, the rest only talk once they have rung their port.
  std::vector<std::unique_ptr<SocketTestClient>> clients;
  for (int i = 0; i < server.maxClients(); ++i) {
    clients.push_back(std::make_unique<SocketTestClient>(server.path()));
    const std::string command = i == 0 ? "LISTEN 1 on\n" : "RING " + std::to_string(2 + i % (kPorts - 1)) + " on\n";
    ASSERT_EQ(clients.back()->ask(command), "OK") << i;
  }
  SocketTestClient full(server.path());
  const auto refusal = full.readLine();
  ASSERT_TRUE(refusal);
  EXPECT_EQ(*refusal,
            "ERR clientes demais conectados: o limite é 32, e nenhum deixou de mandar comandos há 300 ms "
            "sem ouvir uma porta");

  const std::string audio = "AUDIO 3 " + encodeSamples(Pcm(80, 100)) + "\n";
  std::unique_ptr<SocketTestClient> newcomer;
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (!newcomer && std::chrono::steady_clock::now() < until) {
    for (std::size_t i = 2; i < clients.size(); ++i) clients[i]->write(audio);
    ASSERT_EQ(clients[1]->ask("STATE 2\n"), "OK ringing");
    auto candidate = std::make_unique<SocketTestClient>(server.path());
    if (candidate->ask("PORTS\n") == "OK 24")
      newcomer = std::move(candidate);
    else
      std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(newcomer) << "no place was made for a newcomer";
  // The oldest to have asked for anything, of those that do not listen, made way.
  std::optional<std::string> farewell;
  while ((farewell = clients[2]->readLine(1s)) && farewell->find("dar lugar") == std::string::npos) {
  }
  ASSERT_TRUE(farewell);
  EXPECT_EQ(*farewell, "ERR conexão encerrada para dar lugar a outro cliente: nenhum comando em 300 ms");
  EXPECT_TRUE(clients[2]->closedWithin(1s));
  EXPECT_EQ(clients[0]->ask("STATE 1\n"), "OK idle") << "a listener keeps its place";
  EXPECT_EQ(clients[1]->ask("STATE 2\n"), "OK ringing") << "a client that asks keeps its place";
}

// With every descriptor taken, a caller is still told why it is turned away.
TEST(FarEndServerDescriptorTest, ACallerTurnedAwayForWantOfDescriptorsIsToldSo) {
  const auto refusedForWantOfDescriptors = [] {
    testsupport::TempFolder folder{"ktx-farend"};
    FakeFarEndLines lines{2};
    FarEndServer server(lines, folder.path() / "kantorix4" / "linhas.sock");
    std::string error;
    if (!server.start(error)) std::_Exit(2);
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // No descriptor left above the client's own: the server's accept has none.
    const rlimit none{static_cast<rlim_t>(client + 1), static_cast<rlim_t>(client + 1)};
    if (client < 0 || ::setrlimit(RLIMIT_NOFILE, &none) != 0) std::_Exit(3);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = server.path().string();
    std::memcpy(address.sun_path, path.c_str(), std::min(path.size() + 1, sizeof address.sun_path - 1));
    if (::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) std::_Exit(4);
    pollfd watched{client, POLLIN, 0};
    char reply[256] = {};
    if (::poll(&watched, 1, 5000) != 1 || ::recv(client, reply, sizeof reply - 1, 0) <= 0) std::_Exit(5);
    std::fputs(reply, stderr);
    std::_Exit(0);
  };
  EXPECT_EXIT(refusedForWantOfDescriptors(), ::testing::ExitedWithCode(0),
              "^ERR a placa não tem como atender mais uma conexão agora: arquivos abertos demais\n$");
}

}  // namespace
}  // namespace board::farend
