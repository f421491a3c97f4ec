#include "media/PlayCursor.h"

#include <algorithm>

namespace board::media {

void PlayCursor::begin(PlayRequest&& request) {
  request_ = std::move(request);
  segment_ = 0;
  offset_ = 0;
  active_ = true;
  failed_ = false;
}

void PlayCursor::clear() {
  request_ = PlayRequest{};
  segment_ = 0;
  offset_ = 0;
  active_ = false;
  failed_ = false;
}

bool PlayCursor::terminatesOn(int digitValue) const {
  return digitValue >= 0 && digitValue < 16 && ((request_.terminationDigits >> digitValue) & 1u) != 0;
}

std::size_t PlayCursor::fill(std::span<Sample> out) {
  std::size_t written = 0;
  const auto& segments = request_.segments;
  while (written < out.size() && segment_ < segments.size()) {
    const Segment& segment = segments[segment_];
    if (segment.failed()) {
      failed_ = true;
      segment_ = segments.size();
      break;
    }
    if (!segment.arrived()) {
      std::fill(out.begin() + static_cast<std::ptrdiff_t>(written), out.end(), Sample{0});
      return out.size();
    }
    const std::size_t length = segment.sampleCount();
    const std::size_t n = std::min(length - offset_, out.size() - written);
    Sample* to = out.data() + written;
    if (segment.isSilence())
      std::fill_n(to, n, Sample{0});
    else
      std::copy_n(segment.samples() + offset_, n, to);
    written += n;
    offset_ += n;
    if (offset_ == length) {
      ++segment_;
      offset_ = 0;
    }
  }
  // Trailing empty segments must not keep a finished play alive for another frame.
  while (segment_ < segments.size() && segments[segment_].arrived() && segments[segment_].sampleCount() == 0)
    ++segment_;
  return written;
}

bool PlayCursor::isMidClip() const {
  return active_ && offset_ > 0 && segment_ < request_.segments.size() &&
         !request_.segments[segment_].isSilence();
}

std::size_t PlayCursor::copyClipAhead(std::span<Sample> out) const {
  if (!isMidClip()) return 0;
  const Segment& segment = request_.segments[segment_];
  const std::size_t n = std::min(segment.sampleCount() - offset_, out.size());
  std::copy_n(segment.samples() + offset_, n, out.data());
  return n;
}

}  // namespace board::media
