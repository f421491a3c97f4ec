// SPDX-License-Identifier: BSD-3-Clause
#include "audioio/CallRecorder.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <numeric>

#include "support/TempFolder.h"

namespace board::audioio {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using Clock = std::chrono::system_clock;

class CallRecorderTest : public ::testing::Test {
 protected:
  CallRecorderTest() { EXPECT_FALSE(folder_.path().empty()); }

  static Pcm readBack(const fs::path& path, SF_INFO& info) {
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    if (file == nullptr) return {};
    // Interleaved, as written.
    const auto items = info.frames * info.channels;
    Pcm pcm(static_cast<std::size_t>(items));
    EXPECT_EQ(sf_read_short(file, pcm.data(), items), items);
    sf_close(file);
    return pcm;
  }

  // 2026-12-22 14:30:12.047, local time.
  static Clock::time_point sampleMoment() {
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 22;
    local.tm_hour = 14;
    local.tm_min = 30;
    local.tm_sec = 12;
    local.tm_isdst = -1;
    return Clock::from_time_t(std::mktime(&local)) + std::chrono::milliseconds(47);
  }

  testsupport::TempFolder folder_{"ktx-recorder"};
  const fs::path root_ = folder_.path();
};

TEST_F(CallRecorderTest, FileIsNamedAfterThePortAndTheMomentInLocalTime) {
  EXPECT_EQ(CallRecorder::fileNameFor(1, sampleMoment(), 1), "porta1-20261222-143012-047.wav");
  EXPECT_EQ(CallRecorder::fileNameFor(12, sampleMoment(), 3), "porta12-20261222-143012-047-3.wav");
}

TEST_F(CallRecorderTest, WhatIsWrittenIsReadBackAs8kHzStereo16Bit) {
  Pcm audio(kFrame_samples * 5 + 38);  // whole stereo frames
  std::iota(audio.begin(), audio.end(), Sample{-400});
  audio[3] = -32768;
  audio[4] = 32767;

  CallRecorder recorder;
  ASSERT_TRUE(recorder.open(root_, 1, sampleMoment())) << recorder.lastError();
  EXPECT_TRUE(recorder.isOpen());
  EXPECT_EQ(recorder.path(), root_ / "porta1-20261222-143012-047.wav");
  for (std::size_t offset = 0; offset < audio.size(); offset += kFrame_samples) {
    const std::size_t count = std::min<std::size_t>(kFrame_samples, audio.size() - offset);
    ASSERT_TRUE(recorder.write(std::span(audio).subspan(offset, count)));
  }
  ASSERT_TRUE(recorder.close()) << recorder.lastError();
  EXPECT_FALSE(recorder.isOpen());

  SF_INFO info{};
  EXPECT_EQ(readBack(recorder.path(), info), audio);
  EXPECT_EQ(info.samplerate, 8000);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  // The canonical 44-byte header, as the strictest players expect it, byte for byte.
  const auto data_bytes = static_cast<std::uint32_t>(audio.size() * sizeof(Sample));
  const auto le32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  const std::string expected = "RIFF" + le32(36 + data_bytes) + "WAVEfmt " + le32(16) + std::string("\1\0\2\0", 4) +
                               le32(8000) + le32(32000) + std::string("\4\0\x10\0", 4) + "data" + le32(data_bytes);
  std::ifstream file(recorder.path(), std::ios::binary);
  std::string header(44, '\0');
  file.read(header.data(), 44);
  EXPECT_EQ(header, expected);
  EXPECT_EQ(fs::file_size(recorder.path()), 44 + data_bytes);
}

TEST_F(CallRecorderTest, RecordingIsFinishedWhenTheRecorderGoesAway) {
  fs::path path;
  {
    CallRecorder recorder;
    ASSERT_TRUE(recorder.open(root_, 2, sampleMoment()));
    ASSERT_TRUE(recorder.write(Pcm(kFrame_samples, 1234)));
    path = recorder.path();
  }
  SF_INFO info{};
  EXPECT_EQ(readBack(path, info), Pcm(kFrame_samples, 1234));
}

// What a killed program leaves: the header says all the audio written so far.
TEST_F(CallRecorderTest, LongCallIsPlayableBeforeItEnds) {
  CallRecorder recorder;
  ASSERT_TRUE(recorder.open(root_, 3, sampleMoment()));
  constexpr int kFramesPerWrite = kFrame_samples / CallRecorder::kChannels;
  for (int write = 1; write <= 400; ++write) {
    ASSERT_TRUE(recorder.write(Pcm(kFrame_samples, 10)));
    if (write % 25 != 0) continue;
    SF_INFO info{};
    readBack(recorder.path(), info);
    EXPECT_EQ(info.frames, write * kFramesPerWrite) << "after " << write * kFramesPerWrite << " frames";
  }
}

// Room is set aside ahead of the audio where the file system can, past the file's end so that
// its size and header stay true, and what was not used goes back when the call ends.
TEST_F(CallRecorderTest, RoomSetAsideAheadIsGivenBackWhenTheCallEnds) {
  CallRecorder recorder;
  ASSERT_TRUE(recorder.open(root_, 4, sampleMoment()));
  ASSERT_TRUE(recorder.write(Pcm(8 * kFrame_samples, 10)));
  const auto data_bytes = 8 * kFrame_samples * sizeof(Sample);
  const auto onDisk_bytes = [&] {
    struct stat info {};
    EXPECT_EQ(::stat(recorder.path().c_str(), &info), 0);
    return static_cast<std::uintmax_t>(info.st_blocks) * 512;
  };
  EXPECT_EQ(fs::file_size(recorder.path()), 44 + data_bytes);
  const int probe = ::open((root_ / "probe").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(probe, 0);
  const bool setsAside = ::fallocate(probe, FALLOC_FL_KEEP_SIZE, 0, 4096) == 0;
  ::close(probe);
  if (setsAside) {
    EXPECT_GE(onDisk_bytes(), 64u * 1024) << "nothing set aside ahead";
  }
  ASSERT_TRUE(recorder.close());
  EXPECT_EQ(fs::file_size(recorder.path()), 44 + data_bytes);
  EXPECT_LT(onDisk_bytes(), 64u * 1024) << "what was set aside was not given back";
  SF_INFO info{};
  EXPECT_EQ(readBack(recorder.path(), info), Pcm(8 * kFrame_samples, 10));
}

TEST_F(CallRecorderTest, OpensInTheSameMillisecondGetTheirOwnFiles) {
  const fs::path existing = root_ / "porta1-20261222-143012-047.wav";
  std::ofstream(existing) << "someone else's";
  CallRecorder second;
  CallRecorder third;

  ASSERT_TRUE(second.open(root_, 1, sampleMoment())) << second.lastError();
  ASSERT_TRUE(third.open(root_, 1, sampleMoment())) << third.lastError();

  EXPECT_EQ(second.path().filename(), "porta1-20261222-143012-047-2.wav");
  EXPECT_EQ(third.path().filename(), "porta1-20261222-143012-047-3.wav");
  std::ifstream in(existing);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "someone else's");
}

TEST_F(CallRecorderTest, MissingFoldersAreMadePrivateAndExistingOnesLeftAlone) {
  ::chmod(root_.c_str(), 0755);
  const fs::path folder = root_ / "gravacoes" / "2026" / "dezembro/";

  CallRecorder recorder;
  ASSERT_TRUE(recorder.open(folder, 1, sampleMoment())) << recorder.lastError();

  for (const fs::path& made : {root_ / "gravacoes", root_ / "gravacoes" / "2026", root_ / "gravacoes/2026/dezembro"}) {
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all) << made;
  }
  EXPECT_EQ(fs::status(root_).permissions() & fs::perms::all, fs::perms::owner_all | fs::perms::group_read |
                                                                  fs::perms::group_exec | fs::perms::others_read |
                                                                  fs::perms::others_exec);
}

TEST_F(CallRecorderTest, FolderThatCannotBeMadeIsAnErrorNotACrash) {
  const fs::path plainFile = root_ / "not-a-folder";
  std::ofstream(plainFile) << "x";

  CallRecorder recorder;
  EXPECT_FALSE(recorder.open(plainFile / "sub", 1, sampleMoment()));
  EXPECT_FALSE(recorder.isOpen());
  EXPECT_THAT(recorder.lastError(), HasSubstr("não foi possível criar a pasta"));
  EXPECT_THAT(recorder.lastError(), HasSubstr(plainFile.string()));
  EXPECT_FALSE(recorder.write(Pcm(kFrame_samples, 1)));
  EXPECT_TRUE(recorder.close());
}

// root can write anywhere, so a read-only folder proves nothing there.
TEST_F(CallRecorderTest, ReadOnlyFolderIsAnError) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  const fs::path locked = root_ / "locked";
  fs::create_directory(locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);

  CallRecorder recorder;
  EXPECT_FALSE(recorder.open(locked, 1, sampleMoment()));
  EXPECT_THAT(recorder.lastError(), HasSubstr(locked.string()));
  fs::permissions(locked, fs::perms::owner_all);
}

// A file-size limit stands in for a full disk: writes start failing part way through a call.
TEST_F(CallRecorderTest, DiskFillingUpMidCallIsAnErrorNotACrash) {
  const fs::path folder = root_;
  const auto recordUntilFull = [&folder] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit small{16 * 1024, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) std::_Exit(2);
    CallRecorder recorder;
    if (!recorder.open(folder, 1, sampleMoment())) std::_Exit(3);
    int accepted = 0;
    while (accepted < 1000 && recorder.write(Pcm(kFrame_samples, 99))) ++accepted;
    const bool reported = recorder.lastError().find("não foi possível gravar") != std::string::npos;
    recorder.close();
    if (!(accepted > 0 && accepted < 1000 && reported && !recorder.write(Pcm(kFrame_samples, 1)))) std::_Exit(4);
    // Cut short, the file still says what it holds: every whole write before the failure.
    SF_INFO info{};
    SNDFILE* cut = sf_open(recorder.path().c_str(), SFM_READ, &info);
    if (cut == nullptr) std::_Exit(5);
    sf_close(cut);
    const auto frames = static_cast<sf_count_t>(accepted) * kFrame_samples / CallRecorder::kChannels;
    std::_Exit(info.frames == frames && fs::file_size(recorder.path()) == 44u + static_cast<std::uintmax_t>(frames) * 4
                   ? 0
                   : 6);
  };
  EXPECT_EXIT(recordUntilFull(), ::testing::ExitedWithCode(0), "");
}

TEST_F(CallRecorderTest, OpeningAgainFinishesTheCallBefore) {
  CallRecorder recorder;
  ASSERT_TRUE(recorder.open(root_, 4, sampleMoment()));
  ASSERT_TRUE(recorder.write(Pcm(kFrame_samples, 7)));
  const fs::path first = recorder.path();

  ASSERT_TRUE(recorder.open(root_, 4, sampleMoment() + std::chrono::seconds(30)));
  EXPECT_NE(recorder.path(), first);
  SF_INFO info{};
  EXPECT_EQ(readBack(first, info), Pcm(kFrame_samples, 7));
}

TEST_F(CallRecorderTest, MovedRecorderKeepsRecording) {
  CallRecorder original;
  ASSERT_TRUE(original.open(root_, 5, sampleMoment()));
  ASSERT_TRUE(original.write(Pcm(kFrame_samples, 1)));

  CallRecorder moved = std::move(original);
  ASSERT_TRUE(moved.write(Pcm(kFrame_samples, 2)));
  ASSERT_TRUE(moved.close());

  Pcm expected(kFrame_samples, 1);
  expected.insert(expected.end(), kFrame_samples, 2);
  SF_INFO info{};
  EXPECT_EQ(readBack(moved.path(), info), expected);
}

}  // namespace
}  // namespace board::audioio
