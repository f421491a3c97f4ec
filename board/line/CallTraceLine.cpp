// SPDX-License-Identifier: BSD-3-Clause
#include "line/CallTraceLine.h"

#include "trace/BoardTrace.h"

namespace board::line {

// Each part present brings its own trailing space, so the step can follow directly: tag "" and
// port 2 give "chamada: porta 2 ". A port below 1 is left out.
std::string callLinePrefix(const std::string& tag, int port) {
  return "chamada: " + (port > 0 ? "porta " + std::to_string(port) + " " : std::string()) +
         (tag.empty() ? std::string() : tag + " ");
}

void traceCallStep(int port, const std::string& tag, const std::string& step) {
  trace::info(callLinePrefix(tag, port) + step);
}

}  // namespace board::line
