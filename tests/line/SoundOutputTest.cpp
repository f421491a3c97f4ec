// SPDX-License-Identifier: BSD-3-Clause
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "audioio/NullSoundOutput.h"
#include "audioio/PortAudioSoundOutput.h"
#include "audioio/SoundOutputFactory.h"

namespace board::audioio {
namespace {

TEST(NullSoundOutput, TakesEverythingAndSaysThereIsNoSound) {
  NullSoundOutput output;
  const Pcm frame(kFrame_samples, 1000);
  for (int i = 0; i < 3; ++i) output.write(frame);
  output.write({});

  EXPECT_EQ(output.samplesTaken(), 3u * kFrame_samples);
  EXPECT_EQ(output.description(), "sem dispositivo de som: o áudio não é reproduzido");
}

// Works on any machine: with a sound card it plays half a second of silence, without one it falls back.
TEST(DefaultSoundOutput, AlwaysGivesAnOutputAndPrintsNothing) {
  std::string whyNoSound = "not touched";
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  std::unique_ptr<SoundOutput> output = makeDefaultSoundOutput(&whyNoSound);
  const std::string printedOut = ::testing::internal::GetCapturedStdout();
  const std::string printedErr = ::testing::internal::GetCapturedStderr();

  ASSERT_NE(output, nullptr);
  EXPECT_EQ(printedOut, "");
  EXPECT_EQ(printedErr, "");
  EXPECT_FALSE(output->description().empty());
  const bool fellBack = dynamic_cast<NullSoundOutput*>(output.get()) != nullptr;
  EXPECT_EQ(fellBack, !whyNoSound.empty()) << whyNoSound;

  const Pcm silence(kFrame_samples, 0);
  for (int i = 0; i < 25; ++i) output->write(silence);
}

// Run by its own ctest entry, which points ALSA at a configuration whose default device is the null one.
TEST(PortAudioOnNullDevice, OpensPlaysAndClosesWhileTheCallbackRuns) {
  if (std::getenv("KTX_TEST_ALSA_NULL_DEVICE") == nullptr) GTEST_SKIP() << "needs the ALSA null-device setup";
  for (int round = 0; round < 2; ++round) {
    std::string whyNot;
    std::unique_ptr<PortAudioSoundOutput> output = PortAudioSoundOutput::open(whyNot);
    ASSERT_NE(output, nullptr) << whyNot;
    EXPECT_EQ(output->description(), "som em default (8000 Hz)");
    Pcm frame(kFrame_samples);
    for (int i = 0; i < 15; ++i) {
      frame.assign(kFrame_samples, static_cast<Sample>(i * 100));
      output->write(frame);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    output->write(Pcm(kFrame_samples * 20, 1));  // more than the ring holds: dropped, not blocked on
  }
}

}  // namespace
}  // namespace board::audioio
