// SPDX-License-Identifier: BSD-3-Clause
// For a program that hosts the board: makes it creatable where the window's binding looks for it.
#pragma once

namespace board::driver {

// In the process's own class registry.
void registerKantorixInProcess();

}  // namespace board::driver
