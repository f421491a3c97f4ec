// SPDX-License-Identifier: BSD-3-Clause
#include "SoundFixtures.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <numbers>

namespace board::prompts::testing {

namespace fs = std::filesystem;

// Writes sound and byte files for tests and measures samples. sine and spreadToChannels build the
// doubles that writeSoundFile takes, while writePcm16 takes finished 16-bit samples; rms, toDb and
// zeroCrossings turn PCM into figures a test can compare. The writers use ASSERT macros, which
// return only from the helper, so the calling test runs on after a failed write.
TempFolder::TempFolder() : testsupport::TempFolder("ktx-prompts") {
  if (path().empty()) ADD_FAILURE() << "no temporary folder could be made";
}

void writeSoundFile(const fs::path& path, int sndfileFormat, int rate_hz, int channelCount,
                    std::span<const double> interleaved) {
  SF_INFO info{};
  info.samplerate = rate_hz;
  info.channels = channelCount;
  info.format = sndfileFormat;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
  // libsndfile counts frames, one sample for each channel. The division drops a trailing part
  // frame: 7 samples in 2 channels give 3 frames. channelCount must not be zero.
  const sf_count_t frames = static_cast<sf_count_t>(interleaved.size()) / channelCount;
  EXPECT_EQ(sf_writef_double(file, interleaved.data(), frames), frames);
  EXPECT_EQ(sf_close(file), 0);
}

void writePcm16(const fs::path& path, int sndfileMajorFormat, int rate_hz, std::span<const Sample> mono) {
  SF_INFO info{};
  info.samplerate = rate_hz;
  info.channels = 1;
  info.format = sndfileMajorFormat | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
  const auto frames = static_cast<sf_count_t>(mono.size());
  EXPECT_EQ(sf_write_short(file, mono.data(), frames), frames);
  EXPECT_EQ(sf_close(file), 0);
}

std::vector<double> sine(double frequency_hz, double amplitude, int rate_hz, double seconds) {
  // Rounded, as the product can fall just under a whole number: 0.29 s at 100 Hz computes as
  // 28.99..., which must give 29 samples, not 28.
  std::vector<double> samples(static_cast<std::size_t>(std::lround(seconds * rate_hz)));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = amplitude * std::sin(2.0 * std::numbers::pi * frequency_hz * static_cast<double>(i) / rate_hz);
  }
  return samples;
}

std::vector<double> spreadToChannels(std::span<const double> mono, int channelCount, double otherChannelsGain) {
  std::vector<double> interleaved;
  interleaved.reserve(mono.size() * static_cast<std::size_t>(channelCount));
  for (const double value : mono) {
    // With 2 channels and a gain of 0.5, {0.4, -0.2} becomes {0.4, 0.2, -0.2, -0.1}.
    interleaved.push_back(value);
    for (int ch = 1; ch < channelCount; ++ch) interleaved.push_back(value * otherChannelsGain);
  }
  return interleaved;
}

void writeBytes(const fs::path& path, std::span<const char> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<char> readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double rms(std::span<const Sample> pcm) {
  if (pcm.empty()) return 0.0;
  double sum = 0.0;
  for (const Sample value : pcm) sum += static_cast<double>(value) * value;
  return std::sqrt(sum / static_cast<double>(pcm.size()));
}

// For amplitudes, not powers: 0.5 gives about -6 dB, and 0 gives minus infinity.
double toDb(double ratio) { return 20.0 * std::log10(ratio); }

int zeroCrossings(std::span<const Sample> pcm) {
  int crossings = 0;
  bool wasNegative = !pcm.empty() && pcm.front() < 0;
  for (const Sample value : pcm) {
    // Zeros keep the last sign, so {5, 0, -5} counts one crossing and {5, 0, 5} none.
    if (value == 0) continue;
    const bool negative = value < 0;
    if (negative != wasNegative) ++crossings;
    wasNegative = negative;
  }
  return crossings;
}

}  // namespace board::prompts::testing
