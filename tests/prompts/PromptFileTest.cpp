// SPDX-License-Identifier: BSD-3-Clause
#include "prompts/PromptFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <tuple>

#include "SoundFixtures.h"

namespace board::prompts {
namespace {

using ::testing::HasSubstr;
using testing::TempFolder;

// Tests loadPrompt() from file to samples: each test makes a file in a temporary folder, loads it
// and checks the clip or the error. Parameterized suites sweep encodings with rates and channel
// counts, stereo gains, and files that must be refused; single tests cover exact samples,
// clipping, cancelling channels and a cut file. Most of them use a 1 kHz tone, whose length, level
// and pitch at 8 kHz can be worked out beforehand. A refused file gives a null clip and a message
// that holds its path.
constexpr double kTone_hz = 1000.0;
constexpr double kToneAmplitude = 0.5;
constexpr double kToneLength_s = 0.5;
// A sine's RMS is its peak over the square root of 2: 0.5 / 1.414 * 32768 is about 11585 in 16-bit
// units.
const double kToneRms = kToneAmplitude / std::sqrt(2.0) * 32768.0;
// 0.5 s is 500 ms, or 4000 samples at 8 kHz.
const std::size_t kToneSamplesAt8k = samplesForMs(static_cast<int>(kToneLength_s * 1000));

struct Encoding {
  const char* name;
  int format;
  // GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
  // instead of the struct's raw bytes.
  friend void PrintTo(const Encoding& encoding, std::ostream* os) { *os << encoding.name; }
};

constexpr std::array kEncodings{
    Encoding{"wav_u8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
    Encoding{"wav_pcm16", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    Encoding{"wav_pcm24", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
    Encoding{"wav_alaw", SF_FORMAT_WAV | SF_FORMAT_ALAW},
    Encoding{"wav_ulaw", SF_FORMAT_WAV | SF_FORMAT_ULAW},
    Encoding{"wav_float", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
    Encoding{"au_pcm16", SF_FORMAT_AU | SF_FORMAT_PCM_16},
    Encoding{"aiff_pcm16", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
    Encoding{"flac_pcm16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
};

using ToneCase = std::tuple<Encoding, int /*rate_hz*/, int /*channels*/>;

class ToneLoading : public ::testing::TestWithParam<ToneCase> {};

// Whatever the file's encoding, rate and channels, a 1 kHz tone must come out as the same tone at 8 kHz:
// the same length, the same level and the same pitch.
TEST_P(ToneLoading, ComesOutAsTheSameToneAt8kHzMono) {
  const auto& [encoding, rate_hz, channels] = GetParam();
  TempFolder folder;
  // The same bare name for WAV, AU, AIFF and FLAC, so the format can be told only from the
  // contents.
  const auto path = folder / "tone";
  testing::writeSoundFile(
      path, encoding.format, rate_hz, channels,
      testing::spreadToChannels(testing::sine(kTone_hz, kToneAmplitude, rate_hz, kToneLength_s), channels));

  const PcmOrError loaded = loadPrompt(path);
  ASSERT_TRUE(loaded) << loaded.error;
  EXPECT_TRUE(loaded.error.empty());
  const Pcm& pcm = *loaded.pcm;

  // A file already at 8 kHz must keep its exact length; a resampled one may differ by up to one
  // frame.
  const std::size_t lengthSlack = rate_hz == kSampleRate_hz ? 0 : kFrame_samples;
  EXPECT_NEAR(static_cast<double>(pcm.size()), static_cast<double>(kToneSamplesAt8k), static_cast<double>(lengthSlack));
  EXPECT_NEAR(testing::toDb(testing::rms(pcm) / kToneRms), 0.0, 1.0);
  // A sine crosses zero twice a cycle: 2 * 1000 * 0.5 = 1000 crossings, with 10 either way
  // allowed. A clip played at the wrong rate would miss this by far.
  const double expectedCrossings = 2.0 * kTone_hz * kToneLength_s;
  EXPECT_NEAR(testing::zeroCrossings(pcm), expectedCrossings, expectedCrossings * 0.01);
}

// Builds names such as "wav_u8_4000Hz_mono". GoogleTest needs them unique and made of letters,
// digits and underscores.
std::string toneCaseName(const ::testing::TestParamInfo<ToneCase>& info) {
  const auto& [encoding, rate_hz, channels] = info.param;
  return std::string(encoding.name) + "_" + std::to_string(rate_hz) + "Hz_" + (channels == 1 ? "mono" : "stereo");
}

// 9 encodings, 6 rates and 2 layouts make 108 cases. 4000 and 192000 Hz are the ends of the
// accepted range, and 44100 Hz is no whole multiple of 8000.
INSTANTIATE_TEST_SUITE_P(AllEncodingsRatesAndLayouts, ToneLoading,
                         ::testing::Combine(::testing::ValuesIn(kEncodings),
                                            ::testing::Values(4000, 8000, 16000, 44100, 48000, 192000),
                                            ::testing::Values(1, 2)),
                         toneCaseName);

TEST(PromptFile, TelephoneFormatFileIsTakenSampleForSample) {
  Pcm ramp;
  // The counter is an int because a Sample can never exceed its own maximum, so the loop would not
  // end. Steps of 7 from -32768 stop at 32766, hence the maximum added afterwards.
  for (int value = std::numeric_limits<Sample>::min(); value <= std::numeric_limits<Sample>::max(); value += 7) {
    ramp.push_back(static_cast<Sample>(value));
  }
  ramp.push_back(std::numeric_limits<Sample>::max());
  TempFolder folder;
  testing::writePcm16(folder / "ramp.wav", SF_FORMAT_WAV, kSampleRate_hz, ramp);

  const PcmOrError loaded = loadPrompt(folder / "ramp.wav");
  ASSERT_TRUE(loaded) << loaded.error;
  EXPECT_EQ(*loaded.pcm, ramp);
}

TEST(PromptFile, FloatBeyondFullScaleIsClippedAndNanIsSilence) {
  const std::array<double, 6> values{2.0, -2.0, 0.25, -0.25, std::numeric_limits<double>::quiet_NaN(), 1.0};
  TempFolder folder;
  testing::writeSoundFile(folder / "hot.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kSampleRate_hz, 1, values);

  const PcmOrError loaded = loadPrompt(folder / "hot.wav");
  ASSERT_TRUE(loaded) << loaded.error;
  // Values are scaled by 32768, so 0.25 gives 8192. 1.0 would give 32768, one more than a sample
  // holds, and becomes 32767 just as 2.0 does.
  EXPECT_EQ(*loaded.pcm, (Pcm{32767, -32768, 8192, -8192, 0, 32767}));
}

struct ChannelMix {
  double rightGain;
  double expectedLevel_db;  // against the left channel alone
  friend void PrintTo(const ChannelMix& mix, std::ostream* os) { *os << "right gain " << mix.rightGain; }
};

class StereoMixing : public ::testing::TestWithParam<ChannelMix> {};

// Averaging, not "take the left" nor "add them up".
TEST_P(StereoMixing, ChannelsAreAveraged) {
  const ChannelMix mix = GetParam();
  TempFolder folder;
  testing::writeSoundFile(
      folder / "stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kSampleRate_hz, 2,
      testing::spreadToChannels(testing::sine(kTone_hz, kToneAmplitude, kSampleRate_hz, kToneLength_s), 2,
                                mix.rightGain));

  const PcmOrError loaded = loadPrompt(folder / "stereo.wav");
  ASSERT_TRUE(loaded) << loaded.error;
  EXPECT_NEAR(testing::toDb(testing::rms(*loaded.pcm) / kToneRms), mix.expectedLevel_db, 0.1);
}

INSTANTIATE_TEST_SUITE_P(RightChannelGains, StereoMixing,
                         ::testing::Values(ChannelMix{1.0, 0.0}, ChannelMix{0.0, -6.02}, ChannelMix{0.5, -2.50}));

TEST(PromptFile, OppositeChannelsCancel) {
  TempFolder folder;
  testing::writeSoundFile(
      folder / "opposite.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kSampleRate_hz, 2,
      testing::spreadToChannels(testing::sine(kTone_hz, kToneAmplitude, kSampleRate_hz, kToneLength_s), 2, -1.0));

  const PcmOrError loaded = loadPrompt(folder / "opposite.wav");
  ASSERT_TRUE(loaded) << loaded.error;
  // The channels average to zero; less than one 16-bit step is left for rounding.
  EXPECT_LT(testing::rms(*loaded.pcm), 1.0);
}

// A header that promises more audio than the file holds: what is there is used.
TEST(PromptFile, FileCutShortInItsDataLoadsWhatIsThere) {
  TempFolder folder;
  const auto whole = folder / "whole.wav";
  testing::writeSoundFile(whole, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kSampleRate_hz, 1,
                          testing::sine(kTone_hz, kToneAmplitude, kSampleRate_hz, kToneLength_s));
  std::vector<char> bytes = testing::readBytes(whole);
  // The tone is 8000 bytes of samples behind a short header, so half the file ends well inside the
  // audio.
  bytes.resize(bytes.size() / 2);
  testing::writeBytes(folder / "cut.wav", bytes);

  const PcmOrError loaded = loadPrompt(folder / "cut.wav");
  ASSERT_TRUE(loaded) << loaded.error;
  EXPECT_GT(loaded.pcm->size(), 0u);
  EXPECT_LT(loaded.pcm->size(), kToneSamplesAt8k);
}

struct BadFile {
  const char* name;
  // Puts the bad file at the given path; "missing" does nothing, which leaves the path without a
  // file.
  std::function<void(const std::filesystem::path&)> make;
  const char* expectedText;
  friend void PrintTo(const BadFile& bad, std::ostream* os) { *os << bad.name; }
};

// With 0 seconds it writes a valid header and no samples.
void makeWav(const std::filesystem::path& path, double seconds) {
  testing::writeSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kSampleRate_hz, 1,
                          testing::sine(kTone_hz, kToneAmplitude, kSampleRate_hz, seconds));
}

const std::array kBadFiles{
    BadFile{"missing", [](const auto&) {}, "arquivo de frase ausente: "},
    BadFile{"zero_bytes", [](const auto& p) { testing::writeBytes(p, {}); }, "está vazio"},
    BadFile{"header_without_audio", [](const auto& p) { makeWav(p, 0.0); }, "está vazio"},
    BadFile{"garbage",
            [](const auto& p) {
              std::vector<char> noise(3000);
              unsigned state = 12345;
              // A generator with a fixed start gives the same bytes on every run. Unsigned
              // arithmetic wraps by definition, and the top byte is the one kept.
              for (char& byte : noise) byte = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
              testing::writeBytes(p, noise);
            },
            "não foi possível ler "},
    BadFile{"text", [](const auto& p) { testing::writeBytes(p, std::string_view("olá, isto não é som\n")); },
            "não foi possível ler "},
    BadFile{"header_cut_short",
            [](const auto& p) {
              makeWav(p, 0.1);
              std::vector<char> bytes = testing::readBytes(p);
              // A WAV starts with a 12-byte RIFF header and an 8-byte chunk header, so 20 bytes
              // end before the format's own fields.
              bytes.resize(20);
              testing::writeBytes(p, bytes);
            },
            "não foi possível ler "},
    BadFile{"folder", [](const auto& p) { std::filesystem::create_directory(p); }, "não é um arquivo comum"},
    // A 2 MB file declaring 32 Hz took 1.5 GB and made 8.7 hours of audio.
    BadFile{"rate_below_4_kHz",
            [](const auto& p) {
              testing::writeSoundFile(p, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 32, 1, std::vector(64, 0.1));
            },
            "(32 Hz) está fora do aceito, de 4 a 192 kHz"},
    BadFile{"rate_above_192_kHz",
            [](const auto& p) {
              testing::writeSoundFile(p, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 384000, 1, std::vector(64, 0.1));
            },
            "(384000 Hz) está fora do aceito"},
    BadFile{"over_ten_minutes",
            [](const auto& p) {
              // 4000 * 601 samples at 4000 Hz last 601 s, one second over the limit. The lowest
              // accepted rate and 8-bit samples keep the file near 2.4 MB.
              testing::writeSoundFile(p, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 4000, 1, std::vector(4000 * 601, 0.1));
            },
            "tem mais de 10 minutos de áudio"},
    // Opening a FIFO for reading would block until a writer came.
    BadFile{"fifo", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "não é um arquivo comum"},
};

class BadFileLoading : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadFileLoading, GivesAnErrorNamingTheFile) {
  TempFolder folder;
  // The accented name checks that a path outside ASCII reaches the message unchanged.
  const auto path = folder / "três.wav";
  GetParam().make(path);

  const PcmOrError loaded = loadPrompt(path);
  EXPECT_FALSE(loaded);
  EXPECT_EQ(loaded.pcm, nullptr);
  EXPECT_THAT(loaded.error, HasSubstr(GetParam().expectedText));
  EXPECT_THAT(loaded.error, HasSubstr(path.string()));
}

// The names become part of the test names, so a new entry needs a unique one without spaces or
// hyphens.
INSTANTIATE_TEST_SUITE_P(Kinds, BadFileLoading, ::testing::ValuesIn(kBadFiles),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace board::prompts
