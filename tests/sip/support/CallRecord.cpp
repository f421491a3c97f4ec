// SPDX-License-Identifier: BSD-3-Clause
#include "CallRecord.h"

#include <algorithm>

namespace ktx::sip_test {

void CallRecord::addStatus(int code) {
  {
    std::lock_guard lock(mutex_);
    statuses_.push_back(code);
  }
  changed_.notify_all();
}

void CallRecord::setAnswer(std::string codec, int audioPayloadType, bool telephoneEvent, std::string direction) {
  {
    std::lock_guard lock(mutex_);
    codec_ = std::move(codec);
    audioPayloadType_ = audioPayloadType;
    telephoneEvent_ = telephoneEvent;
    direction_ = std::move(direction);
    ++answers_;
  }
  changed_.notify_all();
}

void CallRecord::setAnswerPtime(int ptime_ms) {
  std::lock_guard lock(mutex_);
  ptime_ms_ = ptime_ms;
}

int CallRecord::answerPtime() const {
  std::lock_guard lock(mutex_);
  return ptime_ms_;
}

std::string CallRecord::answerDirection() const {
  std::lock_guard lock(mutex_);
  return direction_;
}

bool CallRecord::waitAnswers(int count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return answers_ >= count || closed_; }) && answers_ >= count;
}

void CallRecord::setEstablished() {
  {
    std::lock_guard lock(mutex_);
    established_ = true;
  }
  changed_.notify_all();
}

void CallRecord::setClosed(bool byPeer) {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    closedByPeer_ = closedByPeer_ || byPeer;
  }
  changed_.notify_all();
}

void CallRecord::addPacket(ReceivedPacket packet) {
  std::lock_guard lock(mutex_);
  packets_.push_back(std::move(packet));
}

void CallRecord::addRtcpReport(RtcpReport report) {
  std::lock_guard lock(mutex_);
  rtcpReports_.push_back(std::move(report));
}

void CallRecord::setSsrc(std::uint32_t ssrc) {
  std::lock_guard lock(mutex_);
  ssrc_ = ssrc;
}

std::vector<int> CallRecord::statuses() const {
  std::lock_guard lock(mutex_);
  return statuses_;
}

bool CallRecord::settled() const {
  return closed_ || std::any_of(statuses_.begin(), statuses_.end(), [](int code) { return code >= 200; });
}

bool CallRecord::waitForStatus(int code, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  const auto seen = [&] { return std::find(statuses_.begin(), statuses_.end(), code) != statuses_.end(); };
  changed_.wait_for(lock, timeout, [&] { return seen() || settled(); });
  return seen();
}

bool CallRecord::waitEstablished(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return established_ || closed_; });
  return established_;
}

bool CallRecord::waitClosedByPeer(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return closed_; });
  return closedByPeer_;
}

bool CallRecord::established() const {
  std::lock_guard lock(mutex_);
  return established_ && !closed_;
}

std::string CallRecord::codec() const {
  std::lock_guard lock(mutex_);
  return codec_;
}

int CallRecord::audioPayloadType() const {
  std::lock_guard lock(mutex_);
  return audioPayloadType_;
}

bool CallRecord::answerHasTelephoneEvent() const {
  std::lock_guard lock(mutex_);
  return telephoneEvent_;
}

std::vector<ReceivedPacket> CallRecord::packets() const {
  std::lock_guard lock(mutex_);
  return packets_;
}

std::vector<RtcpReport> CallRecord::rtcpReports() const {
  std::lock_guard lock(mutex_);
  return rtcpReports_;
}

std::uint32_t CallRecord::ssrc() const {
  std::lock_guard lock(mutex_);
  return ssrc_;
}

}  // namespace ktx::sip_test
