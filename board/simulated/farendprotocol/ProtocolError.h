// SPDX-License-Identifier: BSD-3-Clause
// Why the far-end server turned a line down; the texts go back to the client after "ERR".
#pragma once

#include <string>
#include <string_view>

namespace board::farend {

enum class ProtocolError {
  EmptyLine,
  UnknownCommand,
  WrongFieldCount,
  PortNotANumber,
  PortOutOfRange,
  NotOnOrOff,
  BadBase64,
  OddByteCount,
  NoSamples,
  TooManySamples,
  LineTooLong,
  AudioBufferFull,
  PortUnavailable,
  TooManyClients,
  ForeignUser,
  NotSimulated,
  IdleTooLong,
  MadeRoom,
  NoDescriptors,
};

struct Rejection {
  ProtocolError error;
  std::string detail;  // what was wrong, e.g. the field as sent; may be empty

  bool operator==(const Rejection&) const = default;
};

// The Portuguese reason, with the detail after a colon when there is one.
std::string reasonText(const Rejection& rejection);

}  // namespace board::farend
