// SPDX-License-Identifier: BSD-3-Clause
#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string>

#include "DetectKeys.h"
#include "ToneSource.h"
#include "dtmf/DtmfGenerator.h"

namespace board::dtmf::test {
namespace {

// Pulls 20 ms frames until the generator is done.
Pcm drain(DtmfGenerator& generator, std::size_t* keyed_samples = nullptr) {
  Pcm out;
  std::size_t keyed = 0;
  Pcm frame(kFrame_samples);
  do {
    keyed += generator.generate(frame);
    out.insert(out.end(), frame.begin(), frame.end());
  } while (generator.busy());
  if (keyed_samples) *keyed_samples = keyed;
  return out;
}

double rms(std::span<const Sample> samples) {
  double sum = 0;
  for (Sample s : samples) sum += static_cast<double>(s) * s;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

TEST(DtmfGenerator, RoundTripsThroughTheDetector) {
  DtmfGenerator generator;
  ASSERT_TRUE(generator.queue("123#*0ABCD"));
  EXPECT_EQ(detectKeys(drain(generator)), "123#*0ABCD");
}

TEST(DtmfGenerator, TakesLowerCaseLetters) {
  DtmfGenerator generator;
  ASSERT_TRUE(generator.queue("abcd"));
  EXPECT_EQ(detectKeys(drain(generator)), "ABCD");
}

TEST(DtmfGenerator, RefusesTextWithANonKeyAndQueuesNothing) {
  DtmfGenerator generator;
  for (const char* text : {"12x", " ", "1-2", "E"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(generator.queue(text));
    EXPECT_FALSE(generator.busy());
  }
}

TEST(DtmfGenerator, KeysEachDigitFor100MsThenPauses100Ms) {
  DtmfGenerator generator;
  ASSERT_TRUE(generator.queue("59"));
  EXPECT_TRUE(generator.busy());
  std::size_t keyed = 0;
  const Pcm out = drain(generator, &keyed);
  EXPECT_EQ(keyed, 2 * samplesForMs(200));
  EXPECT_FALSE(generator.busy());

  const std::span<const Sample> all(out);
  const auto on = samplesForMs(100);
  for (std::size_t key = 0; key < 2; ++key) {
    SCOPED_TRACE("key " + std::to_string(key));
    EXPECT_GT(rms(all.subspan(key * 2 * on, on)), 1000.0);
    EXPECT_EQ(rms(all.subspan(key * 2 * on + on, on)), 0.0);
  }
}

TEST(DtmfGenerator, SendsEachToneAtMinus10Dbm0) {
  DtmfGenerator generator;
  ASSERT_TRUE(generator.queue("1"));
  const Pcm out = drain(generator);
  // Two sines of equal peak P have an RMS of P together.
  const double expected = sinePeakForDbm0(-10.0);
  const double measured = rms(std::span<const Sample>(out).subspan(samplesForMs(10), samplesForMs(80)));
  EXPECT_NEAR(20.0 * std::log10(measured / expected), 0.0, 0.3);
}

TEST(DtmfGenerator, SilenceWhenIdleAndAfterTheLastKey) {
  DtmfGenerator generator;
  Pcm frame(kFrame_samples, Sample{123});
  EXPECT_EQ(generator.generate(frame), 0u);
  EXPECT_EQ(rms(frame), 0.0);

  ASSERT_TRUE(generator.queue("3"));
  Pcm longFrame(samplesForMs(300), Sample{123});
  EXPECT_EQ(generator.generate(longFrame), samplesForMs(200));
  EXPECT_EQ(rms(std::span<const Sample>(longFrame).subspan(samplesForMs(200))), 0.0);
  EXPECT_FALSE(generator.busy());
}

TEST(DtmfGenerator, SendsMoreKeysThanSpandspQueuesAtOnce) {
  std::string keys;
  for (int i = 0; i < 200; ++i) keys.push_back("0123456789*#ABCD"[i % 16]);
  DtmfGenerator generator;
  ASSERT_TRUE(generator.queue(keys.substr(0, 150)));
  ASSERT_TRUE(generator.queue(keys.substr(150)));
  EXPECT_EQ(detectKeys(drain(generator)), keys);
}

}  // namespace
}  // namespace board::dtmf::test
