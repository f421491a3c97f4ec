// SPDX-License-Identifier: BSD-3-Clause
#include "InterruptFlag.h"

#include <csignal>

namespace ktx_farend_tool {

namespace {

volatile std::sig_atomic_t gInterrupted = 0;

extern "C" void noteInterrupt(int) { gInterrupted = 1; }

}  // namespace

void catchInterrupts() {
  struct sigaction action {};
  action.sa_handler = noteInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a waiting poll() returns at once
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool interrupted() { return gInterrupted != 0; }

void setInterrupted(bool value) { gInterrupted = value ? 1 : 0; }

}  // namespace ktx_farend_tool
