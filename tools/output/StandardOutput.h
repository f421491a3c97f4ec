// SPDX-License-Identifier: BSD-3-Clause
// A program whose standard output could not be written (a full disk, a closed pipe) has failed:
// it says so on standard error, in Portuguese, rather than end as if all went well.
#pragma once

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string_view>

#include "system/SystemErrors.h"

namespace ktx_output {

// True when all that was written to standard output reached it.
inline bool standardOutputWritten(std::string_view program) {
  errno = 0;  // the buffer is written now, so errno tells why it was not
  std::cout.flush();
  const bool flushed = std::fflush(stdout) == 0;
  if (flushed && std::cout.good() && !std::ferror(stdout)) return true;
  const int error = errno;
  std::cerr << program << ": não foi possível escrever na saída padrão"
            << (error != 0 ? ": " + board::system::systemErrorText(error) : std::string()) << "\n";
  return false;
}

}  // namespace ktx_output
