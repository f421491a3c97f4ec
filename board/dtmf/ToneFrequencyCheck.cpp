#include "dtmf/ToneFrequencyCheck.h"

#include <array>

#include "dtmf/SpandspDtmf.h"

namespace board::dtmf {
namespace {

constexpr double kProbeOffset = 0.05;

struct KeyFrequencies {
  char symbol;
  double low_hz;
  double high_hz;
};

// ITU-T Q.23 keypad.
constexpr std::array<KeyFrequencies, 16> kKeys = {{
    {'1', 697, 1209}, {'2', 697, 1336}, {'3', 697, 1477}, {'A', 697, 1633},
    {'4', 770, 1209}, {'5', 770, 1336}, {'6', 770, 1477}, {'B', 770, 1633},
    {'7', 852, 1209}, {'8', 852, 1336}, {'9', 852, 1477}, {'C', 852, 1633},
    {'*', 941, 1209}, {'0', 941, 1336}, {'#', 941, 1477}, {'D', 941, 1633},
}};

bool nearerNominal(std::span<const Sample> window, double nominal_hz) {
  const double onNominal = goertzelEnergy(window, nominal_hz);
  return onNominal > goertzelEnergy(window, nominal_hz * (1.0 + kProbeOffset)) &&
         onNominal > goertzelEnergy(window, nominal_hz * (1.0 - kProbeOffset));
}

}  // namespace

bool ToneFrequencyCheck::onFrequency(char symbol, std::span<const Sample> window) {
  for (const auto& key : kKeys)
    if (key.symbol == symbol) return nearerNominal(window, key.low_hz) && nearerNominal(window, key.high_hz);
  return false;
}

}  // namespace board::dtmf
