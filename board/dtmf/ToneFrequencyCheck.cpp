#include "dtmf/ToneFrequencyCheck.h"

#include "dtmf/DtmfKeypad.h"
#include "dtmf/SpandspDtmf.h"

namespace board::dtmf {
namespace {

constexpr double kProbeOffset = 0.05;

bool nearerNominal(std::span<const Sample> window, double nominal_hz) {
  const double onNominal = goertzelEnergy(window, nominal_hz);
  return onNominal > goertzelEnergy(window, nominal_hz * (1.0 + kProbeOffset)) &&
         onNominal > goertzelEnergy(window, nominal_hz * (1.0 - kProbeOffset));
}

}  // namespace

bool ToneFrequencyCheck::onFrequency(char symbol, std::span<const Sample> window) {
  const auto key = keyFrequencies(symbol);
  return key && nearerNominal(window, key->low_hz) && nearerNominal(window, key->high_hz);
}

}  // namespace board::dtmf
