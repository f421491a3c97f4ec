// SPDX-License-Identifier: BSD-3-Clause
// A peer program a test starts on 127.0.0.1, or inside a network namespace of the test's own:
// run in a folder of its own with its output there, in a process group of its own, and ended
// with all it forked when the test is done with it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "CallOptions.h"
#include "support/Ports.h"
#include "support/TempFolder.h"

namespace ktx::sip_test {

using testsupport::freeLoopbackPort;
using testsupport::sippMediaPort;
// True once something listens on 127.0.0.1:port.
bool waitListening(Transport transport, std::uint16_t port, std::chrono::milliseconds timeout);
bool onPath(const std::string& program);

class PeerProcess {
 public:
  // netns: the namespace to run in (through `ip netns exec`); empty: the test's own.
  explicit PeerProcess(const std::string& name, std::string netns = {});
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  const std::filesystem::path& folder() const { return folder_.path(); }
  // Runs args[0] from PATH in folder(), stdout and stderr to output.log there.
  void start(const std::vector<std::string>& args);
  // Whether the socket listening on port (127.0.0.1 or any address of its namespace) is this
  // process's own, not another's that took the port first.
  bool listensOn(Transport transport, std::uint16_t port) const;
  // Its exit status, none while it still runs.
  std::optional<int> waitExit(std::chrono::milliseconds timeout);
  // The end of one of its files, for a failing test's message.
  std::string tail(const std::string& file, std::size_t max_bytes) const;

 private:
  testsupport::TempFolder folder_;
  std::string netns_;
  pid_t pid_ = -1;
  std::optional<int> exit_;
};

}  // namespace ktx::sip_test
