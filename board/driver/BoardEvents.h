// SPDX-License-Identifier: BSD-3-Clause
// What the board tells its host about the lines; called on the port's media thread, so from
// several threads at once when the board runs several.
#pragma once

namespace board::driver {

class BoardEvents {
 public:
  virtual ~BoardEvents() = default;
  virtual void ringDetected(int port) = 0;
  virtual void digitDetected(int port, int digit) = 0;
};

}  // namespace board::driver
