// Adapters over spandsp's DTMF receiver and sender (ITU-T Q.23 tones) and its Goertzel
// filter. spandsp itself is seen only by SpandspDtmf.cpp, so its macros stay out of the rest
// of the board.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "audio/AudioFormat.h"
#include "dtmf/DtmfDetectorSettings.h"
#include "dtmf/DtmfGeneratorSettings.h"

struct dtmf_rx_state_s;
struct dtmf_tx_state_s;

namespace board::dtmf {

// A confirmed change of the received key tone.
struct ToneChange {
  char symbol;            // the key now sounding, or '\0' when the tone stopped
  std::int64_t atSample;  // samples fed since the last reset when it was confirmed
};

class SpandspDtmfReceiver {
 public:
  explicit SpandspDtmfReceiver(const DtmfDetectorSettings& settings);
  ~SpandspDtmfReceiver();
  SpandspDtmfReceiver(const SpandspDtmfReceiver&) = delete;
  SpandspDtmfReceiver& operator=(const SpandspDtmfReceiver&) = delete;

  void process(std::span<const Sample> samples, std::vector<ToneChange>& changes);
  void reset();
  std::int64_t samplesFed() const { return samplesFed_; }

 private:
  static void onToneReport(void* self, int code, int level_dbm0, int duration_samples);
  void configure();

  struct Release {
    void operator()(dtmf_rx_state_s* state) const;
  };
  std::unique_ptr<dtmf_rx_state_s, Release> state_;
  DtmfDetectorSettings settings_;
  std::int64_t samplesFed_ = 0;
  std::vector<ToneChange>* changes_ = nullptr;
};

class SpandspDtmfSender {
 public:
  explicit SpandspDtmfSender(const DtmfGeneratorSettings& settings);
  ~SpandspDtmfSender();
  SpandspDtmfSender(const SpandspDtmfSender&) = delete;
  SpandspDtmfSender& operator=(const SpandspDtmfSender&) = delete;

  // Takes as many leading keys as spandsp's queue has room for; returns how many.
  std::size_t put(std::string_view keys);
  // Writes tone and pause samples; returns fewer than out.size() once nothing is left.
  std::size_t generate(std::span<Sample> out);

 private:
  struct Release {
    void operator()(dtmf_tx_state_s* state) const;
  };
  std::unique_ptr<dtmf_tx_state_s, Release> state_;
};

// Energy of samples at one frequency, as spandsp's Goertzel filter measures it.
double goertzelEnergy(std::span<const Sample> samples, double frequency_hz);

}  // namespace board::dtmf
