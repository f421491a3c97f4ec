// SPDX-License-Identifier: BSD-3-Clause
#include "CallerSide.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <thread>

#include "CallerAgent.h"

#include "SpeechLikeNoise.h"
#include "audio/AudioFormat.h"

namespace bench {
namespace {

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

MsSpread spreadOf(const std::vector<double>& values_ms) {
  if (values_ms.empty()) return {};
  return {percentile(values_ms, 0.50), percentile(values_ms, 0.99), percentile(values_ms, 0.999),
          *std::max_element(values_ms.begin(), values_ms.end())};
}

// The call's frames by the kernel's stamps, from `start` on: each interval's distance from 20 ms,
// and each frame's lateness against a 20 ms grid (by RTP sequence) through its earliest frame.
void addTimings(const std::vector<ktx::sip_test::ReceivedPacket>& packets, std::chrono::steady_clock::time_point start,
                std::vector<double>& interval_ms, std::vector<double>& late_ms, std::vector<double>& callerInterval_ms,
                std::size_t& stamped, std::size_t& measured) {
  std::vector<double> offsets_ms;
  std::int64_t frame = 0;
  for (std::size_t i = 1; i < packets.size(); ++i) {
    const auto& packet = packets[i];
    const auto& previous = packets[i - 1];
    frame += static_cast<std::uint16_t>(packet.sequence - previous.sequence);
    if (packet.arrival < start) continue;
    ++measured;
    callerInterval_ms.push_back(std::abs(
        std::chrono::duration<double, std::milli>(packet.arrival - previous.arrival).count() - board::kFrame_ms));
    if (packet.kernelStamp_ns == 0) continue;
    ++stamped;
    const double stamp_ms = static_cast<double>(packet.kernelStamp_ns) / 1e6;
    if (previous.kernelStamp_ns != 0 && previous.arrival >= start)
      interval_ms.push_back(std::abs(stamp_ms - static_cast<double>(previous.kernelStamp_ns) / 1e6 - board::kFrame_ms));
    offsets_ms.push_back(stamp_ms - static_cast<double>(frame) * board::kFrame_ms);
  }
  if (offsets_ms.empty()) return;
  const double earliest_ms = *std::min_element(offsets_ms.begin(), offsets_ms.end());
  for (double offset_ms : offsets_ms) late_ms.push_back(offset_ms - earliest_ms);
}

}  // namespace

int talkAndPressKeys(const std::vector<std::unique_ptr<ktx::sip_test::TestCall>>& calls) {
  const board::Pcm talk = speechLikeTalk(board::kSampleRate_hz / 2, -20.0);
  std::atomic<int> failures{0};
  std::vector<std::thread> talkers;
  talkers.reserve(calls.size());
  for (const auto& call : calls)
    talkers.emplace_back([&, c = call.get()] {
      try {
        for (int k = 0; k < kKeysPerCall; ++k) {
          c->sendAudio(talk, true);
          c->sendTelephoneEvent(k, 200);
        }
        c->sendAudio(talk, true);
      } catch (const std::exception&) {
        ++failures;
      }
    });
  for (auto& t : talkers) t.join();
  return failures;
}

CallerTimings callerTimings(const std::vector<std::unique_ptr<ktx::sip_test::TestCall>>& calls,
                            std::chrono::steady_clock::time_point start) {
  std::vector<double> interval_ms, late_ms, callerInterval_ms;
  std::size_t stamped = 0, measured = 0;
  for (const auto& call : calls)
    addTimings(call->receivedPackets(), start, interval_ms, late_ms, callerInterval_ms, stamped, measured);
  CallerTimings t;
  t.interval = spreadOf(interval_ms);
  t.late = spreadOf(late_ms);
  t.callerInterval = spreadOf(callerInterval_ms);
  t.stamped = measured == 0 ? 0 : static_cast<double>(stamped) / static_cast<double>(measured);
  return t;
}

int keysLost(const std::map<int, std::vector<int>>& heard, int calls) {
  std::vector<int> wanted(kKeysPerCall);
  for (int k = 0; k < kKeysPerCall; ++k) wanted[static_cast<std::size_t>(k)] = k;
  int lost = 0;
  for (int p = 1; p <= calls; ++p) {
    const auto found = heard.find(p);
    const std::vector<int> got = found == heard.end() ? std::vector<int>() : found->second;
    if (got == wanted) continue;
    lost += kKeysPerCall - static_cast<int>(std::min<std::size_t>(got.size(), kKeysPerCall));
    if (got.size() >= static_cast<std::size_t>(kKeysPerCall)) lost += 1;
  }
  return lost;
}

std::string timingsLine(const CallerTimings& t) {
  std::ostringstream line;
  line.precision(17);
  for (const MsSpread* s : {&t.interval, &t.late, &t.callerInterval})
    line << s->p50_ms << ' ' << s->p99_ms << ' ' << s->p999_ms << ' ' << s->max_ms << ' ';
  line << t.stamped;
  return line.str();
}

std::optional<CallerTimings> timingsFrom(const std::string& line) {
  std::istringstream in(line);
  CallerTimings t;
  for (MsSpread* s : {&t.interval, &t.late, &t.callerInterval}) in >> s->p50_ms >> s->p99_ms >> s->p999_ms >> s->max_ms;
  in >> t.stamped;
  if (!in) return std::nullopt;
  return t;
}

int serveCalls(int calls, int sipPort, LineChannel& board) {
  using namespace std::chrono_literals;
  std::vector<std::unique_ptr<ktx::sip_test::CallerAgent>> agents;
  for (int a = 0; a < (calls + kCallsPerAgent - 1) / kCallsPerAgent; ++a)
    agents.push_back(std::make_unique<ktx::sip_test::CallerAgent>());
  std::vector<std::unique_ptr<ktx::sip_test::TestCall>> placed;
  int established = 0;
  for (int p = 1; p <= calls; ++p)
    placed.push_back(agents[static_cast<std::size_t>((p - 1) / kCallsPerAgent)]->call(
        "sip:porta" + std::to_string(p) + "@127.0.0.1:" + std::to_string(sipPort)));
  for (int p = 1; p <= calls; ++p) {
    auto& call = placed[static_cast<std::size_t>(p - 1)];
    if (!call->waitForStatus(180, 10s)) continue;
    board.say("ringing " + std::to_string(p));
    if (!board.next()) return 1;
    if (call->waitEstablished(5s)) ++established;
  }
  board.say("talking " + std::to_string(established));
  const auto start = std::chrono::steady_clock::now();
  const int failures = talkAndPressKeys(placed);
  board.say("talked " + std::to_string(failures));
  board.say(timingsLine(callerTimings(placed, start)));
  (void)board.next();  // hangup
  return 0;
}

}  // namespace bench
