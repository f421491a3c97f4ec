// SPDX-License-Identifier: BSD-3-Clause
// How a simulated line looks from the far end: what STATE answers and what the tool shows.
#pragma once

namespace board::farend {

enum class LineView { Idle, Ringing, Connected, Seized };

}  // namespace board::farend
