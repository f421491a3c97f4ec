// SPDX-License-Identifier: BSD-3-Clause
// The board's result codes: 0 is success, every other value a failure that DescribeError explains.
#pragma once

#include <cstdint>

namespace board::driver {

enum class ResultCode : std::int16_t {
  Ok = 0,
  DriverNotStarted = -1,
  DriverAlreadyStarted = -2,
  ConfigInvalid = -3,
  PortOutOfRange = -4,
  LineOnHook = -5,
  ValueRejected = -6,
  PhraseMissing = -7,
  SoundFileUnreadable = -8,
  UnknownItemKind = -9,
  InvalidDigits = -10,
  NotAvailable = -11,
  UnknownVersionSelector = -12,
  LineAlreadyOffHook = -13,
  LineKindUnsupported = -14,
  LineFailure = -15,
  PlayListEmpty = -16,
  LineAlreadyOnHook = -17,
};

constexpr std::int16_t toInt(ResultCode code) { return static_cast<std::int16_t>(code); }

}  // namespace board::driver
