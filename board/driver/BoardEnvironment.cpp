// SPDX-License-Identifier: BSD-3-Clause
#include "driver/BoardEnvironment.h"

#include "audioio/SoundOutputFactory.h"
#include "driver/InBandDigits.h"
#include "farendprotocol/FarEndSocketPath.h"
#include "media/RealClock.h"

namespace board::driver {

BoardEnvironment BoardEnvironment::standard() {
  return {
      [] { return std::make_unique<media::RealClock>(); },
      []() -> std::shared_ptr<audioio::SoundOutput> { return audioio::makeDefaultSoundOutput(); },
      []() -> std::unique_ptr<media::DigitDetector> { return std::make_unique<InBandDigits>(); },
      farend::defaultFarEndSocketPath(),
      {},
      {},
      {},
      {},
  };
}

}  // namespace board::driver
