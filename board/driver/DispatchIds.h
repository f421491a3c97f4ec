// SPDX-License-Identifier: BSD-3-Clause
// The component's automation interface: member and event dispatch ids, and its class id.
#pragma once

#include "automation/Dispatch.h"

namespace board::driver {

// registerKantorix files the control's factory under this text, so a program creating the board
// must ask for exactly these characters.
inline constexpr const char* kKantorixClassId = "{6B1F2C3A-4D5E-4F60-8A71-92B3C4D5E6F7}";

namespace dispid {
// Each id here has one row in KantorixControl::makeTable, which ties it to an invoke kind and a
// handler. A new id does nothing until it gets a row there.
inline constexpr automation::DispId StartDriver = 1;
inline constexpr automation::DispId StopDriver = 2;
inline constexpr automation::DispId AnswerLine = 3;
inline constexpr automation::DispId ReleaseLine = 4;
// Bound as a property put: assigned, not called.
inline constexpr automation::DispId StockSigPath = 8;
inline constexpr automation::DispId PlayListAppend = 64;
inline constexpr automation::DispId PlayListReset = 65;
inline constexpr automation::DispId PlayListStart = 68;
inline constexpr automation::DispId PlayCurrency = 69;
inline constexpr automation::DispId PlayNumber = 70;
inline constexpr automation::DispId PlayCardinal = 71;
inline constexpr automation::DispId PlayTime = 72;
inline constexpr automation::DispId PlayDate = 73;
// Bound as a property get with no arguments.
inline constexpr automation::DispId DriverEnabled = 155;
inline constexpr automation::DispId DescribeError = 224;
inline constexpr automation::DispId QueryVersion = 252;
}  // namespace dispid

namespace eventid {
// Carries the port alone; OnDigitDetected carries the port, then the digit.
inline constexpr automation::DispId OnRingDetected = 904;
inline constexpr automation::DispId OnDigitDetected = 909;
}  // namespace eventid

}  // namespace board::driver
