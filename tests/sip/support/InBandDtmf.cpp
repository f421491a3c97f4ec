// SPDX-License-Identifier: BSD-3-Clause
#include "InBandDtmf.h"

#include <memory>
#include <stdexcept>
#include <string_view>

#include <spandsp.h>
// spandsp's fast_convert.h may turn these into macros that break <cmath> users.
#undef lrint
#undef lrintf

namespace ktx::sip_test {
namespace {

// Checks the keys and timing, queues all keys in a spandsp generator at once and then drains it
// block by block into one growing PCM vector. Empty keys give an empty vector.
constexpr std::string_view kKeys = "0123456789*#ABCD";
constexpr int kBlock_samples = 160;

struct TxRelease {
  void operator()(dtmf_tx_state_t* state) const { dtmf_tx_free(state); }
};

}  // namespace

std::vector<std::int16_t> inBandDtmf(const std::string& keys, int on_ms, int off_ms) {
  if (keys.find_first_not_of(kKeys) != std::string::npos) throw std::invalid_argument("not a DTMF key in " + keys);
  if (keys.size() > MAX_DTMF_DIGITS) throw std::invalid_argument("more keys than spandsp queues at once");
  if (on_ms <= 0 || off_ms < 0) throw std::invalid_argument("DTMF timing out of range");
  const std::unique_ptr<dtmf_tx_state_t, TxRelease> tx(dtmf_tx_init(nullptr));
  if (!tx) throw std::bad_alloc();
  dtmf_tx_set_timing(tx.get(), on_ms, off_ms);
  // The result is the number of keys that did not fit, so anything but 0 would mean a truncated
  // sequence.
  if (dtmf_tx_put(tx.get(), keys.data(), static_cast<int>(keys.size())) != 0) {
    throw std::runtime_error("spandsp did not queue the keys");
  }
  std::vector<std::int16_t> pcm;
  for (;;) {
    const std::size_t at = pcm.size();
    pcm.resize(at + kBlock_samples);
    // A short block means the queue has run dry. One key of 100 ms on and 100 ms off makes 1600
    // samples: ten full blocks, then an empty one that ends the loop.
    const int made = dtmf_tx(tx.get(), pcm.data() + at, kBlock_samples);
    pcm.resize(at + static_cast<std::size_t>(made > 0 ? made : 0));
    if (made < kBlock_samples) break;
  }
  return pcm;
}

}  // namespace ktx::sip_test
