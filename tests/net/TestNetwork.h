// SPDX-License-Identifier: BSD-3-Clause
// A small network of hosts for one test run, made of network namespaces: a LAN switch (a
// bridge in a namespace of its own) joining the board's hosts, a PBX host, a NAT router with a
// phone behind it, and a phone host with a second address its SDP may carry. Nothing of it
// lives in the machine's own namespace; every name holds the run's PID. It is removed when the
// object goes, and by a janitor process if the test process dies first.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace ktx::net_test {

enum class Host { Board, Board2, Pbx, Nat, Phone, MultiHomed };

// The addresses the hosts have; the LAN's are reachable from each other, the phone's and the
// multi-homed host's other address are not reachable from the LAN.
struct Addresses {
  static constexpr const char* kBoard = "10.217.0.10";
  static constexpr const char* kBoard6 = "fd17:217::10";
  // The board's address as the world sees it, while forwardPublicAddress() is on.
  static constexpr const char* kBoardPublic = "10.217.0.12";
  static constexpr const char* kBoard2 = "10.217.0.11";
  static constexpr const char* kPbx = "10.217.0.20";
  static constexpr const char* kPbx6 = "fd17:217::20";
  static constexpr const char* kNatOutside = "10.217.0.30";
  static constexpr const char* kNatInside = "192.168.217.1";
  static constexpr const char* kPhone = "192.168.217.2";
  static constexpr const char* kMultiHomed = "10.217.0.40";
  static constexpr const char* kMultiHomed6 = "fd17:217::40";
  // On the multi-homed host's other interface, where its default route goes.
  static constexpr const char* kMultiHomedOther = "172.31.217.40";
};

// Runs args[0] from PATH and waits at most `timeout`; true when it exited with 0. What it
// printed goes to `output` when given.
bool runCommand(const std::vector<std::string>& args, std::chrono::milliseconds timeout, std::string* output = nullptr);

class TestNetwork {
 public:
  // Empty when this process can make the network; otherwise why it cannot.
  static std::string whyUnavailable();

  // Builds it; throws std::runtime_error naming the step that failed and what it said.
  TestNetwork();
  ~TestNetwork();
  TestNetwork(const TestNetwork&) = delete;
  TestNetwork& operator=(const TestNetwork&) = delete;

  const std::string& namespaceOf(Host host) const;
  // The command that runs args inside the host.
  std::vector<std::string> inside(Host host, const std::vector<std::string>& args) const;
  // Makes the board's host take kBoardPublic as a NAT router with a port forwarded to it would
  // (on), or stops (off): the board is then behind NAT for every host that calls it.
  void forwardPublicAddress(bool on) const;
  // Counts the packets the host receives that match `match` (nftables syntax), under `name`.
  void countPackets(Host host, const std::string& name, const std::string& match) const;
  // Throws std::runtime_error when the count cannot be read.
  std::uint64_t packetsCounted(Host host, const std::string& name) const;
  // Moves the calling process into the host; threads and sockets made afterwards are there.
  // Call it before any thread is made.
  void enter(Host host) const;

 private:
  void build();
  void step(const std::vector<std::string>& args) const;
  void startJanitor();

  std::vector<std::string> namespaces_;  // indexed by Host, then the switch
  pid_t janitor_ = -1;
  int janitorPipe_ = -1;
};

}  // namespace ktx::net_test
