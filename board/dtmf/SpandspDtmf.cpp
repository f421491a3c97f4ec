#include "dtmf/SpandspDtmf.h"

#include <algorithm>
#include <new>

#include <spandsp.h>
// spandsp's fast_convert.h may turn these into macros that break <cmath> users.
#undef lrint
#undef lrintf

namespace board::dtmf {
namespace {

// dtmf_rx judges the signal in blocks of this many samples. Feeding it slices that end on
// block edges makes each report land at a known sample.
constexpr std::int64_t kReceiverBlock_samples = 102;

}  // namespace

void SpandspDtmfReceiver::Release::operator()(dtmf_rx_state_s* state) const { dtmf_rx_free(state); }

SpandspDtmfReceiver::SpandspDtmfReceiver(const DtmfDetectorSettings& settings)
    : state_(dtmf_rx_init(nullptr, nullptr, nullptr)), settings_(settings) {
  if (!state_) throw std::bad_alloc();
  configure();
}

SpandspDtmfReceiver::~SpandspDtmfReceiver() = default;

void SpandspDtmfReceiver::configure() {
  dtmf_rx_parms(state_.get(), settings_.filterDialTone ? 1 : 0, settings_.normalTwist_db,
                settings_.reverseTwist_db, settings_.threshold_dbm0);
  // The realtime report gives both ends of a tone, which the debouncer needs.
  dtmf_rx_set_realtime_callback(state_.get(), &SpandspDtmfReceiver::onToneReport, this);
}

void SpandspDtmfReceiver::reset() {
  dtmf_rx_init(state_.get(), nullptr, nullptr);
  configure();
  samplesFed_ = 0;
}

void SpandspDtmfReceiver::process(std::span<const Sample> samples, std::vector<ToneChange>& changes) {
  changes_ = &changes;
  while (!samples.empty()) {
    const auto toBlockEdge = kReceiverBlock_samples - samplesFed_ % kReceiverBlock_samples;
    const auto slice = std::min<std::size_t>(samples.size(), static_cast<std::size_t>(toBlockEdge));
    samplesFed_ += static_cast<std::int64_t>(slice);
    dtmf_rx(state_.get(), samples.data(), static_cast<int>(slice));
    samples = samples.subspan(slice);
  }
  changes_ = nullptr;
}

void SpandspDtmfReceiver::onToneReport(void* self, int code, int /*level_dbm0*/, int /*duration_samples*/) {
  auto* receiver = static_cast<SpandspDtmfReceiver*>(self);
  if (receiver->changes_ == nullptr) return;
  receiver->changes_->push_back({static_cast<char>(code), receiver->samplesFed_});
}

void SpandspDtmfSender::Release::operator()(dtmf_tx_state_s* state) const { dtmf_tx_free(state); }

SpandspDtmfSender::SpandspDtmfSender(const DtmfGeneratorSettings& settings) : state_(dtmf_tx_init(nullptr)) {
  if (!state_) throw std::bad_alloc();
  dtmf_tx_set_level(state_.get(), settings.level_dbm0, settings.twist_db);
  dtmf_tx_set_timing(state_.get(), settings.onTime_ms, settings.offTime_ms);
}

SpandspDtmfSender::~SpandspDtmfSender() = default;

std::size_t SpandspDtmfSender::put(std::string_view keys) {
  if (keys.empty()) return 0;
  // dtmf_tx_put loads all or nothing and tells how many would not fit.
  const int length = static_cast<int>(keys.size());
  const int overflow = dtmf_tx_put(state_.get(), keys.data(), length);
  if (overflow <= 0) return overflow == 0 ? keys.size() : 0;
  const int fitting = length - overflow;
  if (fitting <= 0 || dtmf_tx_put(state_.get(), keys.data(), fitting) != 0) return 0;
  return static_cast<std::size_t>(fitting);
}

std::size_t SpandspDtmfSender::generate(std::span<Sample> out) {
  if (out.empty()) return 0;
  const int written = dtmf_tx(state_.get(), out.data(), static_cast<int>(out.size()));
  return written > 0 ? static_cast<std::size_t>(written) : 0;
}

double goertzelEnergy(std::span<const Sample> samples, double frequency_hz) {
  if (samples.empty()) return 0.0;
  goertzel_descriptor_t descriptor;
  make_goertzel_descriptor(&descriptor, static_cast<float>(frequency_hz), static_cast<int>(samples.size()));
  goertzel_state_t state;
  goertzel_init(&state, &descriptor);
  goertzel_update(&state, samples.data(), static_cast<int>(samples.size()));
  return static_cast<double>(goertzel_result(&state));
}

}  // namespace board::dtmf
