// SPDX-License-Identifier: BSD-3-Clause
// The kinds of a play list's items, as numbers in the automation interface: the board reads
// them and the window, which knows the board only through that interface, writes them.
#pragma once

namespace board::driver {

enum class ItemKind : int { SoundFile = 0, Money = 1, Date = 2, Time = 3, Cardinal = 4, Number = 5 };

}  // namespace board::driver
