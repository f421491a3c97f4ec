// SPDX-License-Identifier: BSD-3-Clause
// The driver's name for the operator's warnings (trace/OperatorWarning.h), which the far-end
// server below the driver says through too.
#pragma once

#include "trace/OperatorWarning.h"

namespace board::driver {

using trace::warnOperator;

}  // namespace board::driver
