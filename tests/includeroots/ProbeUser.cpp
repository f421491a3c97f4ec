// SPDX-License-Identifier: BSD-3-Clause
// Never built: its target only lends its include roots to the include-root tests.
#include "driver/Board.h"
