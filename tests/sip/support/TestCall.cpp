// SPDX-License-Identifier: BSD-3-Clause
#include "TestCall.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "CallRecord.h"
#include "CallSession.h"
#include "G711.h"
#include "InBandDtmf.h"
#include "LibreLoop.h"
#include "SipEndpoint.h"

namespace ktx::sip_test {
namespace {

constexpr auto kLoopAnswer = std::chrono::seconds(5);
constexpr auto kSendSlack = std::chrono::seconds(5);
constexpr int kMinEvent_ms = kTelevMinPackets * kPacket_ms;
constexpr int kMaxEvent_ms = 8000;  // the 16-bit duration field holds 8.19 s at 8 kHz

void waitSent(const std::shared_future<void>& sent, std::chrono::milliseconds expected) {
  if (sent.wait_for(expected + kSendSlack) != std::future_status::ready) {
    throw std::runtime_error("the caller's RTP was not sent in time");
  }
  sent.get();
}

std::chrono::milliseconds packetsTime(std::size_t packets) {
  return std::chrono::milliseconds(static_cast<std::int64_t>(packets) * kPacket_ms);
}

}  // namespace

TestCall::TestCall(std::shared_ptr<LibreLoop> loop, SipEndpoint* endpoint, CallSession* session,
                   std::shared_ptr<CallRecord> record)
    : loop_(std::move(loop)), endpoint_(endpoint), session_(session), record_(std::move(record)) {}

TestCall::~TestCall() {
  try {
    loop_->invoke([endpoint = endpoint_, session = session_] { endpoint->endCall(session); }, kLoopAnswer);
  } catch (const std::runtime_error&) {
    // The agent is gone, and its calls with it.
  }
}

std::vector<int> TestCall::statuses() const { return record_->statuses(); }

bool TestCall::waitForStatus(int code, std::chrono::milliseconds timeout) const {
  return record_->waitForStatus(code, timeout);
}

bool TestCall::waitEstablished(std::chrono::milliseconds timeout) const { return record_->waitEstablished(timeout); }

bool TestCall::waitClosedByPeer(std::chrono::milliseconds timeout) const { return record_->waitClosedByPeer(timeout); }

std::string TestCall::codec() const { return record_->codec(); }

bool TestCall::answerHasTelephoneEvent() const { return record_->answerHasTelephoneEvent(); }

int TestCall::answerPtime() const { return record_->answerPtime(); }

std::string TestCall::answerDirection() const { return record_->answerDirection(); }

bool TestCall::reinvite(const Reoffer& offer) {
  const int answers = loop_->invoke([session = session_, offer] { return session->reinvite(offer); }, kLoopAnswer);
  return record_->waitAnswers(answers + 1, kLoopAnswer);
}

void TestCall::sendRtcp() {
  loop_->invoke([session = session_] { session->sendRtcp(); }, kLoopAnswer);
}

void TestCall::sendFromMovedPort() {
  loop_->invoke([session = session_] { session->sendFromMovedPort(); }, kLoopAnswer);
}

void TestCall::cancel() {
  loop_->invoke([session = session_] { session->cancel(); }, kLoopAnswer);
}

void TestCall::hangUp() {
  loop_->invoke([session = session_] { session->hangUp(); }, kLoopAnswer);
}

void TestCall::sendAudio(std::span<const std::int16_t> pcm8k, bool paced) { sendFrames(pcm8k, paced, false); }

void TestCall::sendRtpFromWrongAddress(std::span<const std::int16_t> pcm8k) { sendFrames(pcm8k, true, true); }

void TestCall::sendFrames(std::span<const std::int16_t> pcm8k, bool paced, bool fromOtherSocket) {
  const auto law = g711LawOf(record_->codec());
  if (!law) throw std::logic_error("audio needs a call answered with PCMA or PCMU");
  const std::size_t packet_samples =
      record_->answerPtime() > 0 ? static_cast<std::size_t>(record_->answerPtime()) * 8 : kPacket_samples;
  std::vector<std::vector<std::uint8_t>> frames;
  for (std::size_t at = 0; at < pcm8k.size(); at += packet_samples) {
    std::vector<std::int16_t> frame(packet_samples, 0);
    const auto take = std::min<std::size_t>(packet_samples, pcm8k.size() - at);
    std::copy_n(pcm8k.begin() + static_cast<std::ptrdiff_t>(at), take, frame.begin());
    frames.push_back(g711Encode(*law, frame));
  }
  const auto expected = paced ? packetsTime(frames.size()) : std::chrono::milliseconds(0);
  const auto sent = loop_->invoke(
      [session = session_, frames = std::move(frames), paced, fromOtherSocket]() mutable {
        return session->sendAudio(std::move(frames), paced, fromOtherSocket);
      },
      kLoopAnswer);
  waitSent(sent, expected);
}

void TestCall::sendTelephoneEvent(int event, int duration_ms) {
  if (event < 0 || event > 15) throw std::invalid_argument("telephone events for keys are 0 to 15");
  if (duration_ms < kMinEvent_ms || duration_ms > kMaxEvent_ms) {
    throw std::invalid_argument("telephone event duration out of range");
  }
  const int packets = (duration_ms + kPacket_ms / 2) / kPacket_ms;
  const auto sent = loop_->invoke(
      [session = session_, event, packets] { return session->sendTelephoneEvent(event, packets); }, kLoopAnswer);
  waitSent(sent, packetsTime(static_cast<std::size_t>(packets + kTelevEndPackets)));
}

InfoAnswer TestCall::sendInfo(const std::string& contentType, const std::string& body) {
  const auto answer = loop_->invoke(
      [session = session_, contentType, body] { return session->sendInfo(contentType, body); }, kLoopAnswer);
  if (answer.wait_for(kLoopAnswer) != std::future_status::ready) return {};
  return answer.get();
}

void TestCall::sendInBandDigits(const std::string& keys, int on_ms, int off_ms) {
  sendAudio(inBandDtmf(keys, on_ms, off_ms), true);
}

std::vector<std::int16_t> TestCall::receivedAudio() const {
  const auto law = g711LawOf(record_->codec());
  if (!law) return {};
  const int payloadType = record_->audioPayloadType();

  struct Stream {
    std::size_t firstSeen;
    std::int64_t lastSequence;
    std::uint16_t lastWire;
    std::vector<std::pair<std::int64_t, const ReceivedPacket*>> packets;
  };
  const auto packets = record_->packets();
  std::map<std::uint32_t, Stream> streams;
  for (const auto& packet : packets) {
    if (packet.payloadType != payloadType) continue;
    auto [it, fresh] = streams.try_emplace(packet.ssrc, Stream{streams.size(), packet.sequence, packet.sequence, {}});
    Stream& stream = it->second;
    // Sequence numbers wrap at 16 bits; the signed step from the last one unwraps them.
    if (!fresh) {
      stream.lastSequence += static_cast<std::int16_t>(static_cast<std::uint16_t>(packet.sequence - stream.lastWire));
      stream.lastWire = packet.sequence;
    }
    stream.packets.emplace_back(stream.lastSequence, &packet);
  }
  std::vector<const Stream*> order;
  for (auto& [ssrc, stream] : streams) {
    std::stable_sort(stream.packets.begin(), stream.packets.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    order.push_back(&stream);
  }
  std::sort(order.begin(), order.end(), [](const Stream* a, const Stream* b) { return a->firstSeen < b->firstSeen; });

  std::vector<std::int16_t> pcm;
  for (const Stream* stream : order) {
    for (std::size_t i = 0; i < stream->packets.size(); ++i) {
      if (i > 0 && stream->packets[i].first == stream->packets[i - 1].first) continue;
      const auto decoded = g711Decode(*law, stream->packets[i].second->payload);
      pcm.insert(pcm.end(), decoded.begin(), decoded.end());
    }
  }
  return pcm;
}

std::vector<ReceivedPacket> TestCall::receivedPackets() const { return record_->packets(); }

std::vector<RtcpReport> TestCall::rtcpReports() const { return record_->rtcpReports(); }

std::uint32_t TestCall::ssrc() const { return record_->ssrc(); }

}  // namespace ktx::sip_test
