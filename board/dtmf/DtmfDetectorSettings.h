// SPDX-License-Identifier: BSD-3-Clause
// Acceptance limits of the DTMF receiver, set so that the ITU-T Q.24 figures are met.
#pragma once

namespace board::dtmf {

struct DtmfDetectorSettings {
  // Twist cut-offs. Block energies scatter by a dB or so around the true twist, so Q.24's
  // 8 dB normal (low group louder) and 4 dB reverse (high group louder) pass every time
  // only with these limits; with 8 and 4 half the keys fail at the edge.
  int normalTwist_db = 10;
  int reverseTwist_db = 5;
  // Weakest tone accepted; -38 dBm0 must still pass, with margin for line loss.
  int threshold_dbm0 = -42;
  // A key's tone that comes back within this time after it stopped is the same press.
  // A 10 ms break is seen as at most two 12.75 ms blocks (25.5 ms) and a 40 ms gap as at
  // least three (38.25 ms), so the window sits between them.
  int bridgedBreak_ms = 32;
};

}  // namespace board::dtmf
