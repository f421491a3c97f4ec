// SPDX-License-Identifier: BSD-3-Clause
// What one call has seen so far: the INVITE's responses, the answer's codec, how it ended and
// the RTP that came back. Written on the libre thread, read and waited on by test threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "CallOptions.h"

namespace ktx::sip_test {

class CallRecord {
 public:
  // Libre thread.
  void addStatus(int code);
  void setAnswer(std::string codec, int audioPayloadType, bool telephoneEvent, std::string direction = "sendrecv");
  void setAnswerPtime(int ptime_ms);  // 0: the answer says none
  void setEstablished();
  void setClosed(bool byPeer);
  void addPacket(ReceivedPacket packet);
  void addRtcpReport(RtcpReport report);
  void setSsrc(std::uint32_t ssrc);  // the call's own

  // Any thread.
  std::vector<int> statuses() const;
  bool waitForStatus(int code, std::chrono::milliseconds timeout) const;
  bool waitEstablished(std::chrono::milliseconds timeout) const;
  bool waitClosedByPeer(std::chrono::milliseconds timeout) const;
  bool established() const;
  std::string codec() const;
  int audioPayloadType() const;
  bool answerHasTelephoneEvent() const;
  int answerPtime() const;  // the answer's a=ptime, 0 for none
  // The direction the last answer gave, in the peer's own words ("recvonly" to a "sendonly").
  std::string answerDirection() const;
  // Waits for answers to have come, the first one included; false past timeout.
  bool waitAnswers(int count, std::chrono::milliseconds timeout) const;
  std::vector<ReceivedPacket> packets() const;
  std::vector<RtcpReport> rtcpReports() const;
  std::uint32_t ssrc() const;

 private:
  // No further INVITE response can come: a final one arrived or the call is over.
  bool settled() const;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<int> statuses_;
  std::string codec_;
  int audioPayloadType_ = -1;
  bool telephoneEvent_ = false;
  int ptime_ms_ = 0;
  std::string direction_;
  int answers_ = 0;
  bool established_ = false;
  bool closed_ = false;
  bool closedByPeer_ = false;
  std::vector<ReceivedPacket> packets_;
  std::vector<RtcpReport> rtcpReports_;
  std::uint32_t ssrc_ = 0;
};

}  // namespace ktx::sip_test
