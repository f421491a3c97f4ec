// SPDX-License-Identifier: BSD-3-Clause
#include "sip/media/ReceiveBuffer.h"

#include <algorithm>
#include <numeric>

#include "sip/media/G711.h"

namespace board::sip {

namespace {

// How far timeline position `a` lies after `b`; negative when before.
std::int32_t after(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b); }

bool isQuiet(std::span<const Sample> frame) {
  const double sum = std::accumulate(frame.begin(), frame.end(), 0.0,
                                     [](double total, Sample s) { return total + static_cast<double>(s) * s; });
  return sum < ReceiveBuffer::kQuietFrameMeanSquare * static_cast<double>(frame.size());
}

}  // namespace

void ReceiveBuffer::startAt(const Arrival& arrival) {
  if (started_ && arrival.codec != codec_) {
    present_.fill(0);
    edge_ = cursor_;
  }
  started_ = true;
  ssrc_ = arrival.ssrc;
  codec_ = arrival.codec;
  shift_ = edge_ - arrival.timestamp;
  lateInARow_ = 0;
}

bool ReceiveBuffer::take(const Arrival& arrival) {
  if (!started_ || arrival.afresh || arrival.ssrc != ssrc_ || arrival.codec != codec_) startAt(arrival);
  if (arrival.length == 0) return false;
  if (arrival.packet_samples > longestPacket_samples_) {
    longestPacket_samples_ = arrival.packet_samples;
    playout_.setLeast(longestPacket_samples_ + kFrame_samples);
  }
  auto bytes = arrival.bytes();
  const auto length = static_cast<std::int32_t>(bytes.size());
  if (after(arrival.timestamp + shift_, cursor_) + length <= 0) {
    if (++lateInARow_ < kLateInARow) return false;
    startAt(arrival);
  }
  lateInARow_ = 0;
  std::uint32_t at = arrival.timestamp + shift_;
  if (edge_ == cursor_ && after(at, cursor_) > 0) {
    // Of the gap before it, what went by as dry frames was played already; the rest is a loss.
    const auto gap = static_cast<std::uint32_t>(after(at, cursor_));
    const std::uint32_t kept =
        gap > idle_samples_ && gap - idle_samples_ <= kMostConcealed_samples ? gap - idle_samples_ : 0;
    shift_ -= gap - kept;
    at = cursor_ + kept;
  } else if (after(at, edge_) > static_cast<std::int32_t>(kMostConcealed_samples)) {
    shift_ -= at - edge_;
    at = edge_;
  }
  // The part whose time was played already is of no use.
  if (const std::int32_t past = after(cursor_, at); past > 0) {
    bytes = bytes.subspan(static_cast<std::size_t>(past));
    at = cursor_;
  }
  if (static_cast<std::size_t>(after(at, cursor_)) + bytes.size() > kSpan_samples) return false;
  place(at, bytes);
  idle_samples_ = 0;
  return true;
}

bool ReceiveBuffer::allPresent(std::uint32_t at, std::size_t samples) const {
  bool all = true;
  forEachWord(present_, at, samples,
              [&](std::uint64_t word, std::uint64_t mask) { all = all && (word & mask) == mask; });
  return all;
}

void ReceiveBuffer::place(std::uint32_t at, std::span<const std::uint8_t> bytes) {
  const std::size_t slot = slotOf(at);
  const std::size_t first = std::min(bytes.size(), kSpan_samples - slot);
  std::copy_n(bytes.begin(), first, timeline_.begin() + static_cast<std::ptrdiff_t>(slot));
  std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(first), bytes.end(), timeline_.begin());
  forEachWord(present_, at, bytes.size(), [](std::uint64_t& word, std::uint64_t mask) { word |= mask; });
  at += static_cast<std::uint32_t>(bytes.size());
  if (after(at, edge_) > 0) edge_ = at;
}

void ReceiveBuffer::decodeDue(std::span<Sample> frame) {
  dueWhole_ = allPresent(cursor_, frame.size());
  const std::size_t slot = slotOf(cursor_);
  if (dueWhole_ && slot + frame.size() <= kSpan_samples) {
    decodeG711(codec_, std::span(timeline_).subspan(slot, frame.size()), frame);
    return;
  }
  std::array<std::uint8_t, kFrame_samples> bytes{};
  for (std::size_t i = 0; i < frame.size(); ++i) bytes[i] = timeline_[slotOf(cursor_ + static_cast<std::uint32_t>(i))];
  decodeG711(codec_, std::span(bytes).first(frame.size()), frame);
  if (dueWhole_) return;
  for (std::size_t i = 0; i < frame.size(); ++i)
    if (!present(cursor_ + static_cast<std::uint32_t>(i))) frame[i] = 0;
}

void ReceiveBuffer::concealDue(std::span<Sample> frame) {
  if (dueWhole_) {
    concealment_.heard(frame);
    return;
  }
  for (std::size_t from = 0; from < frame.size();) {
    const bool real = present(cursor_ + static_cast<std::uint32_t>(from));
    std::size_t to = from + 1;
    while (to < frame.size() && present(cursor_ + static_cast<std::uint32_t>(to)) == real) ++to;
    const auto run = frame.subspan(from, to - from);
    if (real)
      concealment_.heard(run);
    else
      concealment_.fillIn(run);
    from = to;
  }
}

void ReceiveBuffer::forgetDue() {
  forEachWord(present_, cursor_, kFrame_samples, [](std::uint64_t& word, std::uint64_t mask) { word &= ~mask; });
  cursor_ += kFrame_samples;
}

std::span<const Sample> ReceiveBuffer::play(std::span<Sample> scratch) {
  const std::size_t queued = queued_samples();
  const auto frame = scratch.first(kFrame_samples);
  const bool due = queued >= kFrame_samples;
  if (due) decodeDue(frame);
  switch (playout_.next(queued, due && isQuiet(frame))) {
    case PlayoutControl::Step::Play:
      break;
    case PlayoutControl::Step::DropThenPlay:
      forgetDue();
      decodeDue(frame);
      break;
    case PlayoutControl::Step::Insert:
      std::fill(frame.begin(), frame.end(), Sample{0});
      return frame;
    case PlayoutControl::Step::Dry:
      // Made up and not played: a loss after this is made up from where the fade has got to.
      concealment_.fillIn(frame);
      idle_samples_ += kFrame_samples;
      return {};
    case PlayoutControl::Step::Wait:
      return {};
  }
  concealDue(frame);
  forgetDue();
  return frame;
}

}  // namespace board::sip
