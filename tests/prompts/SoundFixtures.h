// SPDX-License-Identifier: BSD-3-Clause
// Small sound files made on the spot with libsndfile, and the measures the tests judge them by.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "audio/AudioFormat.h"
#include "support/TempFolder.h"

namespace board::prompts::testing {

// A fresh folder under the system temp dir, removed with everything in it at the end of the test.
class TempFolder : public testsupport::TempFolder {
 public:
  TempFolder();
};

// Frames are interleaved; `sndfileFormat` is SF_FORMAT_* major | subtype. Fails the test on error.
void writeSoundFile(const std::filesystem::path& path, int sndfileFormat, int rate_hz, int channelCount,
                    std::span<const double> interleaved);

// 16-bit PCM written as is, with no float scaling on the way.
void writePcm16(const std::filesystem::path& path, int sndfileMajorFormat, int rate_hz, std::span<const Sample> mono);

std::vector<double> sine(double frequency_hz, double amplitude, int rate_hz, double seconds);
// Each sample of `mono` repeated into `channelCount` channels, with the channels after the first
// scaled by `otherChannelsGain`.
std::vector<double> spreadToChannels(std::span<const double> mono, int channelCount, double otherChannelsGain = 1.0);

void writeBytes(const std::filesystem::path& path, std::span<const char> bytes);
std::vector<char> readBytes(const std::filesystem::path& path);

double rms(std::span<const Sample> pcm);
double toDb(double ratio);
// Sign changes, so a clean tone of f Hz over t seconds gives about 2 f t.
int zeroCrossings(std::span<const Sample> pcm);

}  // namespace board::prompts::testing
