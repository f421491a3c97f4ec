// SPDX-License-Identifier: BSD-3-Clause
#include "farendprotocol/FarEndProtocol.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <variant>

#include "farendprotocol/Base64.h"
#include "farendprotocol/FarEndReplies.h"
#include "farendprotocol/FarEndSocketPath.h"
#include "farendprotocol/LineSplitter.h"

namespace board::farend {
namespace {

// Exercises the text protocol between the board and its clients without any socket. Commands and
// server lines are put through their formatter and their parser, so both ends are held to the same
// wording. Base64 carries the samples inside a line, and LineSplitter cuts a byte stream into the
// lines that the parsers read. The last test covers the choice of the socket's path from
// environment values. The tests share no state beyond this port count, which sets the range the
// parser accepts.
constexpr int kPorts = 4;

std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(FarEndCommandParser, AcceptsEveryCommand) {
  // Samples travel low byte first: 1 is 01 00 and -2 is FE FF, four bytes that base64 writes as
  // AQD+/w==.
  const Pcm twoSamples{1, -2};  // 01 00 FE FF
  const struct {
    std::string_view line;
    Command expected;
  } cases[] = {
      {"PORTS", {CommandKind::Ports, 0, false, {}}},
      {"RING 1 on", {CommandKind::Ring, 1, true, {}}},
      {"RING 4 off", {CommandKind::Ring, 4, false, {}}},
      {"HANGUP 2", {CommandKind::HangUp, 2, false, {}}},
      {"STATE 3", {CommandKind::State, 3, false, {}}},
      {"AUDIO 2 AQD+/w==", {CommandKind::Audio, 2, false, twoSamples}},
      {"LISTEN 1 on", {CommandKind::Listen, 1, true, {}}},
      {"LISTEN 1 off", {CommandKind::Listen, 1, false, {}}},
      // line ends, runs of blanks, leading zeros
      {"STATE 3\n", {CommandKind::State, 3, false, {}}},
      {"STATE 3\r\n", {CommandKind::State, 3, false, {}}},
      {"  RING \t 02   on  ", {CommandKind::Ring, 2, true, {}}},
  };
  for (const auto& c : cases) {
    const auto parsed = parseCommand(c.line, kPorts);
    // The message is built only when the assertion fails, and then the variant does hold a
    // Rejection.
    ASSERT_TRUE(std::holds_alternative<Command>(parsed)) << c.line << ": " << reasonText(std::get<Rejection>(parsed));
    EXPECT_EQ(std::get<Command>(parsed), c.expected) << c.line;
  }
}

TEST(FarEndCommandParser, RejectsMalformedLinesWithTheirReason) {
  // One sample over the limit. The table expects 321 in the reason, so the limit is 320 and the
  // reason names the count received.
  const std::string tooManySamples = "AUDIO 1 " + encodeSamples(Pcm(kMaxAudioLine_samples + 1, 7));
  // The order of the checks shows in the error chosen. Twenty nines overflow 64 bits, yet they are
  // digits, so the port is out of range and not "not a number". AQID is valid base64 for 3 bytes,
  // which cannot be split into two-byte samples, so it gets OddByteCount and not BadBase64.
  const struct {
    std::string line;
    ProtocolError error;
    std::string_view reasonHas;
  } cases[] = {
      {"", ProtocolError::EmptyLine, "vazia"},
      {"   \r\n", ProtocolError::EmptyLine, "vazia"},
      {"DIAL 1 123", ProtocolError::UnknownCommand, "DIAL"},
      {"ring 1 on", ProtocolError::UnknownCommand, "ring"},
      {"PORTS 1", ProtocolError::WrongFieldCount, "PORTS"},
      {"RING 1", ProtocolError::WrongFieldCount, "RING <porta> on|off"},
      {"RING 1 on now", ProtocolError::WrongFieldCount, "RING"},
      {"HANGUP", ProtocolError::WrongFieldCount, "HANGUP <porta>"},
      {"STATE 1 2", ProtocolError::WrongFieldCount, "STATE"},
      {"AUDIO 1", ProtocolError::WrongFieldCount, "AUDIO <porta> <base64>"},
      {"LISTEN 1 on off", ProtocolError::WrongFieldCount, "LISTEN"},
      {"STATE um", ProtocolError::PortNotANumber, "um"},
      {"STATE -1", ProtocolError::PortNotANumber, "-1"},
      {"STATE +1", ProtocolError::PortNotANumber, "+1"},
      {"STATE 1x", ProtocolError::PortNotANumber, "1x"},
      {"STATE 0", ProtocolError::PortOutOfRange, "de 1 a 4"},
      {"STATE 5", ProtocolError::PortOutOfRange, "5"},
      {"STATE 99999999999999999999", ProtocolError::PortOutOfRange, "de 1 a 4"},
      {"RING 1 ON", ProtocolError::NotOnOrOff, "ON"},
      {"LISTEN 1 sim", ProtocolError::NotOnOrOff, "sim"},
      {"AUDIO 1 AQD+/w=", ProtocolError::BadBase64, "base64"},
      {"AUDIO 1 AQD*/w==", ProtocolError::BadBase64, "base64"},
      {"AUDIO 1 AQ==AQ==", ProtocolError::BadBase64, "base64"},
      {"AUDIO 1 AQID", ProtocolError::OddByteCount, "3 bytes"},
      {"AUDIO 1 ====", ProtocolError::BadBase64, "base64"},
      {tooManySamples, ProtocolError::TooManySamples, "321"},
  };
  for (const auto& c : cases) {
    const auto parsed = parseCommand(c.line, kPorts);
    ASSERT_TRUE(std::holds_alternative<Rejection>(parsed)) << c.line;
    const auto& rejection = std::get<Rejection>(parsed);
    EXPECT_EQ(rejection.error, c.error) << c.line;
    EXPECT_NE(reasonText(rejection).find(c.reasonHas), std::string::npos) << c.line << " -> " << reasonText(rejection);
  }
}

TEST(FarEndCommandParser, EchoesOnlyAShortPrintablePieceOfWhatItRejects) {
  // 206 bytes that start with a control byte and an escape sequence. Echoed as they came, they
  // could clear the terminal of whoever reads the reason and would make the reply as long as the
  // input.
  const auto parsed = parseCommand("X\x01\x1b[2J" + repeated("y", 200), kPorts);
  const std::string reason = reasonText(std::get<Rejection>(parsed));
  EXPECT_EQ(reason.find('\x1b'), std::string::npos);
  EXPECT_LT(reason.size(), 100u);
}

TEST(FarEndCommandParser, TakesAFullAudioLineWithinTheLineLimit) {
  Pcm samples(kMaxAudioLine_samples);
  // A ramp in steps of 211 gives varied bytes. From index 311 on the value passes 32767 (311 * 211
  // - 32768 = 32853) and wraps to -32683 in the cast, which is fine for test data. The two
  // extremes are then set by hand.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<Sample>(i * 211 - 32768);
  samples.front() = INT16_MIN;
  samples.back() = INT16_MAX;
  // A two-digit port makes the line longer. 320 samples are 640 bytes, or 856 base64 characters;
  // with "AUDIO 12 " and the newline that is 866 bytes.
  const Command audio{CommandKind::Audio, 12, false, samples};
  const std::string line = commandLine(audio);
  EXPECT_LE(line.size(), kMaxLine_bytes);
  const auto parsed = parseCommand(line, 12);
  ASSERT_TRUE(std::holds_alternative<Command>(parsed));
  EXPECT_EQ(std::get<Command>(parsed), audio);
}

TEST(FarEndCommandParser, CommandLinesReadBackAsTheSameCommand) {
  const Command commands[] = {{CommandKind::Ports, 0, false, {}}, {CommandKind::Ring, 2, true, {}},
                              {CommandKind::Ring, 2, false, {}},  {CommandKind::HangUp, 3, false, {}},
                              {CommandKind::State, 4, false, {}}, {CommandKind::Audio, 1, false, {5, -5, 0}},
                              {CommandKind::Listen, 1, true, {}}};
  for (const auto& command : commands) {
    const std::string line = commandLine(command);
    // The reader cuts the stream at newlines, so a command without one would wait there until more
    // text came.
    ASSERT_EQ(line.back(), '\n');
    // If a line were refused, std::get would throw and the test would fail on that command.
    EXPECT_EQ(std::get<Command>(parseCommand(line, kPorts)), command) << line;
  }
}

TEST(Base64, MatchesTheStandardVectors) {
  const struct {
    std::string_view plain;
    std::string_view encoded;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"}};
  // The lengths 0 to 6 cover each padding twice or more: none, two signs and one. Empty text has
  // to decode to an empty list, which is a success and differs from the empty optional that marks
  // bad input.
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> bytes(c.plain.begin(), c.plain.end());
    EXPECT_EQ(base64Encode(bytes), c.encoded);
    EXPECT_EQ(base64Decode(c.encoded), bytes) << c.encoded;
  }
  // Missing padding, short padding, a single character that carries only 6 bits, a blank inside,
  // padding before the end, and a newline. The last has the right length of 4, so only the check
  // of its characters can refuse it.
  for (std::string_view bad : {"Zg", "Zg=", "Z===", "Zm9v Zg==", "Zm=v", "Zm9\n"}) {
    EXPECT_FALSE(base64Decode(bad)) << bad;
  }
}

TEST(FarEndServerLines, ReadsRepliesAndAudio) {
  // The server's own reply builders feed the client's parser, so a change of wording on one side
  // alone fails here.
  const auto ok = parseServerLine(okReply("connected"));
  EXPECT_EQ(ok.kind, ServerLine::Kind::Ok);
  EXPECT_EQ(ok.text, "connected");
  EXPECT_EQ(parseServerLine(okReply()).kind, ServerLine::Kind::Ok);
  EXPECT_EQ(parseServerLine("OK\r\n").text, "");

  const auto error = parseServerLine(errorReply({ProtocolError::PortOutOfRange, "9"}));
  EXPECT_EQ(error.kind, ServerLine::Kind::Error);
  EXPECT_EQ(error.text, "porta inexistente: 9");

  const Pcm samples{100, -100, 32767};
  const auto audio = parseServerLine(audioLine(3, samples));
  EXPECT_EQ(audio.kind, ServerLine::Kind::Audio);
  EXPECT_EQ(audio.port, 3);
  EXPECT_EQ(audio.samples, samples);

  // A prefix is not enough: OKAY is not OK, and ERRO is not ERR. An AUDIO line whose base64 is
  // broken becomes Unrecognised too, rather than Audio with no samples.
  for (std::string_view other : {"OKAY", "ERRO x", "AUDIO 1 !!!!", "hello"}) {
    EXPECT_EQ(parseServerLine(other).kind, ServerLine::Kind::Unrecognised) << other;
  }
}

TEST(FarEndServerLines, NamesEveryLineViewBothWays) {
  for (const auto view :
       {farend::LineView::Idle, farend::LineView::Ringing, farend::LineView::Connected, farend::LineView::Seized}) {
    EXPECT_EQ(lineViewNamed(lineViewWord(view)), view);
  }
  EXPECT_EQ(lineViewWord(farend::LineView::Seized), "seized");
  EXPECT_FALSE(lineViewNamed("busy"));
}

TEST(LineSplitter, SplitsOnNewlinesAcrossChunks) {
  LineSplitter splitter(kMaxLine_bytes);
  // The second line arrives cut in two. STA has to be kept until the next chunk completes it, and
  // next() gives nothing in the meantime.
  splitter.append("PORTS\r\nSTA");
  auto first = splitter.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text, "PORTS");
  EXPECT_FALSE(splitter.next());
  splitter.append("TE 1\n\n");
  EXPECT_EQ(splitter.next()->text, "STATE 1");
  // Two newlines in a row yield a line with empty text, which is distinct from having no line at
  // all. The parser then answers it with EmptyLine.
  EXPECT_EQ(splitter.next()->text, "");
  EXPECT_FALSE(splitter.next());
}

TEST(LineSplitter, TheLimitCountsTheNewline) {
  LineSplitter splitter(kMaxLine_bytes);
  // kMaxLine_bytes - 1 characters and the newline make exactly the limit, so the line is accepted
  // whole.
  splitter.append(repeated("a", kMaxLine_bytes - 1) + "\n");
  auto fits = splitter.next();
  ASSERT_TRUE(fits);
  EXPECT_FALSE(fits->tooLong);
  EXPECT_EQ(fits->text.size(), kMaxLine_bytes - 1);

  // One character more puts the line over by a single byte. PORTS in the same chunk shows that
  // only the long line is dropped.
  splitter.append(repeated("a", kMaxLine_bytes) + "\nPORTS\n");
  auto over = splitter.next();
  ASSERT_TRUE(over);
  EXPECT_TRUE(over->tooLong);
  EXPECT_EQ(splitter.next()->text, "PORTS");
}

TEST(LineSplitter, ReportsARunawayLineOnceAndKeepsNoneOfIt) {
  LineSplitter splitter(kMaxLine_bytes);
  // The limit is used up with no newline yet, so the line can no longer fit and is reported at
  // once. Waiting for its end would let a sender make the buffer grow without bound.
  splitter.append(repeated("x", kMaxLine_bytes));
  auto over = splitter.next();
  ASSERT_TRUE(over);
  EXPECT_TRUE(over->tooLong);
  // Another 81920 bytes of the same line must not raise a second report, or one long line would
  // get many error replies.
  for (int i = 0; i < 20; ++i) {
    splitter.append(repeated("x", 4096));
    EXPECT_FALSE(splitter.next());
  }
  // Everything up to the newline still belongs to the discarded line; normal reading resumes right
  // after it.
  splitter.append("still the same line\nSTATE 2\n");
  auto next = splitter.next();
  ASSERT_TRUE(next);
  EXPECT_FALSE(next->tooLong);
  EXPECT_EQ(next->text, "STATE 2");
}

TEST(FarEndSocketPath, TheRuntimeFolderOrElseTheUsersOwnCacheNeverASharedFolder) {
  struct Case {
    const char* runtime;
    const char* cache;
    const char* home;
    const char* expected;
  };
  // The runtime folder comes first, then the cache folder, then .cache under the home folder. A
  // null, empty or relative value is passed over, as run/user/1000 and cache are in the fourth
  // row. With nothing usable the result is an empty path.
  const Case cases[] = {
      {"/run/user/1000", "/h/c", "/h", "/run/user/1000/kantorix4/linhas.sock"},
      {nullptr, "/h/c", "/h", "/h/c/kantorix4/linhas.sock"},
      {"", nullptr, "/home/ana", "/home/ana/.cache/kantorix4/linhas.sock"},
      {"run/user/1000", "cache", "/home/ana", "/home/ana/.cache/kantorix4/linhas.sock"},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(farEndSocketPathFor(c.runtime, c.cache, c.home), c.expected);
}

}  // namespace
}  // namespace board::farend
