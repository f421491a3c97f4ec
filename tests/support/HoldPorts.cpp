// SPDX-License-Identifier: BSD-3-Clause
// ktx-hold-ports COUNT: the ports a script's test hands to the board and its peers, drawn as the
// C++ tests draw theirs. Prints COUNT ports, one a line, then the board's RTP range, then a port for
// sipp's -mp (three more after it are held too), and holds them until its standard input closes
// (the script keeps it open while it runs).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/Ports.h"

int main(int argc, char** argv) {
  const int count = argc == 2 ? std::atoi(argv[1]) : 0;
  if (count < 1 || count > 64) {
    std::fputs("uso: ktx-hold-ports QUANTAS (1 a 64)\n", stderr);
    return 2;
  }
  for (int i = 0; i < count; ++i) {
    const auto port = testsupport::freeLoopbackPort();
    if (port == 0) {
      std::fputs("ktx-hold-ports: nenhuma porta livre\n", stderr);
      return 1;
    }
    std::printf("%u\n", static_cast<unsigned>(port));
  }
  std::printf("%s\n%u\n", testsupport::boardRtpRange().c_str(), static_cast<unsigned>(testsupport::sippMediaPort()));
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  return 0;
}
