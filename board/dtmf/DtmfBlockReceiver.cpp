// SPDX-License-Identifier: BSD-3-Clause
#include "dtmf/DtmfBlockReceiver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dtmf/DtmfKeypad.h"
#include "dtmf/SpandspDtmf.h"
#include "dtmf/ToneFrequencyCheck.h"

namespace board::dtmf {
namespace {

// spandsp's scale: a sine at 0 dBm0 peaks at 32767 * 10^(-3.14 / 20).
constexpr double kDbm0MaxSinePower_db = 3.14;
constexpr std::size_t kBlock_samples = DtmfBlockReceiver::kBlock_samples;

// Each tone is looked for on nominal and this far either side, the edges of the Q.24 band
// to accept. Between them a tone loses at most 0.4 dB, so spandsp's share still holds and
// still turns away a block only partly filled by a tone, which keeps a 20 ms tone out.
constexpr double kProbeOffset = 0.015;
constexpr std::size_t kOffProbesPerTone = 2;
constexpr std::size_t kTones = 2 * kGroupSize;  // the low group, then the high group

constexpr double nominalOf(std::size_t tone) {
  return tone < kGroupSize ? keyAt(tone, 0).low_hz : keyAt(0, tone - kGroupSize).high_hz;
}

constexpr std::array<double, kTones> nominalFrequencies() {
  std::array<double, kTones> frequencies{};
  for (std::size_t tone = 0; tone < kTones; ++tone) frequencies[tone] = nominalOf(tone);
  return frequencies;
}

// Tone t's probes are t * kOffProbesPerTone and the one after.
constexpr std::array<double, kTones * kOffProbesPerTone> offProbeFrequencies() {
  std::array<double, kTones * kOffProbesPerTone> frequencies{};
  for (std::size_t tone = 0; tone < kTones; ++tone) {
    frequencies[tone * kOffProbesPerTone] = nominalOf(tone) * (1.0 - kProbeOffset);
    frequencies[tone * kOffProbesPerTone + 1] = nominalOf(tone) * (1.0 + kProbeOffset);
  }
  return frequencies;
}

constexpr auto kNominal_hz = nominalFrequencies();

const std::array<float, kTones * kOffProbesPerTone>& probeCoefficients() {
  static const auto coefficients = [] {
    std::array<float, kTones * kOffProbesPerTone> c{};
    const auto frequencies = offProbeFrequencies();
    for (std::size_t i = 0; i < c.size(); ++i) c[i] = goertzelCoefficient(frequencies[i], kBlock_samples);
    return c;
  }();
  return coefficients;
}

// Read on every frame of every line with audio coming in: eight samples an instruction, each
// pair's squares summed as one unsigned 32-bit value (two squares of -32768 make 2^31) and then
// widened, so the sum is exact.
std::int64_t sumOfSquares(std::span<const Sample> samples) {
  std::size_t i = 0;
  std::uint64_t sum = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  __m128i sums = zero;
  for (; i + 8 <= samples.size(); i += 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples.data() + i));
    const __m128i pairs = _mm_madd_epi16(x, x);
    sums = _mm_add_epi64(sums, _mm_unpacklo_epi32(pairs, zero));
    sums = _mm_add_epi64(sums, _mm_unpackhi_epi32(pairs, zero));
  }
  alignas(16) std::array<std::uint64_t, 2> lanes{};
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes.data()), sums);
  sum = lanes[0] + lanes[1];
#endif
  for (; i < samples.size(); ++i) sum += static_cast<std::uint64_t>(std::int32_t{samples[i]} * samples[i]);
  return static_cast<std::int64_t>(sum);
}

double powerRatioOf(double db) { return std::pow(10.0, db / 10.0); }

// spandsp's limits: every other tone of a group 8 dB below the strongest, and the pair holding
// most of the block's energy, here less the line's steady hum and tones. All but 0.7 dB rather
// than spandsp's 0.85: a 20 ms tone split evenly over two blocks fills 78-80% of each, which
// spandsp's share lets through now and then.
const double kRelativePeak = powerRatioOf(8.0);
// The weaker group's strongest tone, with the other group's tone up to 8 dB louder spilling into
// its neighbours, is asked to stand 6 dB clear: at 8 dB a key at the twist limit with its tones
// 1.5% off fails one block in ten.
const double kWeakerRelativePeak = powerRatioOf(6.0);
const double kPairShare = powerRatioOf(-0.7);

// What a filter gives for a sine on its own frequency, at this level, over one block.
double blockEnergyAt(double level_dbm0) {
  const double peak = 32767.0 * std::pow(10.0, (level_dbm0 - kDbm0MaxSinePower_db) / 20.0);
  const double amplitude = peak * static_cast<double>(DtmfBlockReceiver::kBlock_samples);
  return amplitude * amplitude / 2.0;
}

struct Group {
  std::size_t strongest = 0;
  double power = 0.0;     // the strongest tone's, at the best of its probes once they are in
  double runnerUp = 0.0;  // the next strongest tone's, on nominal
  // Every other tone far enough below the strongest.
  bool clear(double relativePeak) const { return runnerUp * relativePeak < power; }
};

// A tone 1.5% off loses up to this much on its nominal filter, so a group that falls short of
// clear by more cannot be made clear by the probes either.
const double kMostProbeGain = powerRatioOf(2.0);

// The group whose tones start at `firstTone`, by the energies at nominal.
Group judgeGroup(const std::array<double, kTones>& nominal, std::size_t firstTone) {
  auto energy = [&](std::size_t i) { return nominal[firstTone + i]; };
  // Without branches: on speech, which tone is strongest is anyone's guess.
  Group group;
  for (std::size_t i = 1; i < kGroupSize; ++i)
    group.strongest = energy(i) > energy(group.strongest) ? i : group.strongest;
  // The strongest counts as nothing, which the running maximum (from nothing) already holds.
  for (std::size_t i = 0; i < kGroupSize; ++i)
    group.runnerUp = std::max(group.runnerUp, i != group.strongest ? energy(i) : 0.0);
  group.power = energy(group.strongest);
  return group;
}

}  // namespace

DtmfBlockReceiver::DtmfBlockReceiver(const DtmfDetectorSettings& settings)
    : threshold_(blockEnergyAt(settings.threshold_dbm0)),
      normalTwist_(powerRatioOf(settings.normalTwist_db)),
      reverseTwist_(powerRatioOf(settings.reverseTwist_db)),
      front_(kNominal_hz, kBlock_samples) {}

void DtmfBlockReceiver::reset() {
  filled_ = 0;
  blockEnergy_ = 0;
  unheard_ = {};
  awaitingTail_ = {};
  front_.restHighPass();
  front_.startFilters();
  lowBand_.reset();
  lastHit_ = '\0';
  inKey_ = '\0';
  samplesFed_ = 0;
}

void DtmfBlockReceiver::process(std::span<const Sample> samples, std::vector<ToneChange>& changes) {
  hear(samples);
  while (advance(changes)) {
    const auto block = awaitingBlock();
    front_.process(block.head, block.out.first(block.head.size()));
    front_.process(block.tail, block.out.subspan(block.head.size()));
    endAwaitingBlock(changes);
  }
}

void DtmfBlockReceiver::processTogether(std::span<DtmfBlockReceiver* const> receivers,
                                        std::span<const std::span<const Sample>> samples,
                                        std::span<std::vector<ToneChange>* const> changes) {
  if (receivers.size() > kMostTogether) throw std::invalid_argument("DtmfBlockReceiver: too many at once");
  // Kept from call to call: a fresh array would be cleared every round.
  thread_local std::array<KeyBandLanes::Block, kMostTogether> blocks;
  thread_local std::array<KeyBandLanes::ProbeBlock, kMostTogether> probed;
  thread_local KeyBandLanes::Pass pass;
  std::array<std::array<double, 4>, kMostTogether> offEnergies;
  std::array<std::size_t, kMostTogether> doubtful;
  // Each round takes every receiver's next block that is not quiet: two at most for a 20 ms frame.
  std::array<std::size_t, kMostTogether> round;
  std::size_t inRound = receivers.size();
  for (std::size_t i = 0; i < inRound; ++i) {
    receivers[i]->hear(samples[i]);
    round[i] = i;
  }
  while (inRound > 0) {
    std::size_t awaiting = 0;
    for (std::size_t r = 0; r < inRound; ++r) {
      const std::size_t i = round[r];
      if (!receivers[i]->advance(*changes[i])) continue;
      blocks[awaiting] = receivers[i]->awaitingBlock();
      round[awaiting++] = i;
    }
    // The few blocks that nominal leaves in doubt have their filtered samples put in place, and
    // their probes run together too.
    std::size_t inDoubt = 0;
    const std::size_t lanes = KeyBandLanes::width();
    for (std::size_t first = 0; first < awaiting; first += lanes) {
      const std::size_t count = std::min(lanes, awaiting - first);
      KeyBandLanes::runOnce(std::span(blocks).subspan(first, count), pass);
      for (std::size_t lane = 0; lane < count; ++lane) {
        const std::size_t i = round[first + lane];
        DtmfBlockReceiver& receiver = *receivers[i];
        if (!receiver.judgeOnNominal(pass.energy[lane], std::span(pass.filterEnergy[lane]).first(kTones), *changes[i]))
          continue;
        pass.copyOut(lane, receiver.blocks_[receiver.filling_]);
        probed[inDoubt] = receiver.probeBlock();
        doubtful[inDoubt++] = i;
      }
    }
    KeyBandLanes::runProbes(std::span(probed).first(inDoubt), std::span(offEnergies).first(inDoubt));
    for (std::size_t d = 0; d < inDoubt; ++d)
      receivers[doubtful[d]]->endProbedBlock(offEnergies[d], *changes[doubtful[d]]);
    inRound = awaiting;
  }
}

bool DtmfBlockReceiver::advance(std::vector<ToneChange>& changes) {
  while (!unheard_.empty()) {
    const auto slice = std::min(unheard_.size(), kBlock_samples - filled_);
    const auto in = unheard_.first(slice);
    unheard_ = unheard_.subspan(slice);
    samplesFed_ += static_cast<std::int64_t>(slice);
    blockEnergy_ += sumOfSquares(in);
    if (filled_ + slice < kBlock_samples) {
      std::copy(in.begin(), in.end(), blocks_[filling_].begin() + static_cast<std::ptrdiff_t>(filled_));
      filled_ += slice;
      return false;
    }
    // A block this quiet holds no key and leaves the high-pass at rest (endQuietBlock), so it need not
    // go through it: on a quiet line, and in the pauses of speech, the detector then costs a read
    // of each frame and a copy of its open block.
    if (isQuiet(static_cast<double>(blockEnergy_))) {
      endQuietBlock(changes);
      continue;
    }
    awaitingTail_ = in;
    return true;
  }
  return false;
}

KeyBandLanes::Block DtmfBlockReceiver::awaitingBlock() {
  auto& block = blocks_[filling_];
  return {&front_, std::span<const Sample>(block).first(filled_), awaitingTail_, std::span(block)};
}

void DtmfBlockReceiver::endAwaitingBlock(std::vector<ToneChange>& changes) {
  std::array<float, kTones> nominal{};
  for (std::size_t tone = 0; tone < kTones; ++tone) nominal[tone] = static_cast<float>(front_.energy(tone));
  if (judgeOnNominal(sumOfSquares(blocks_[filling_]), nominal, changes))
    endProbedBlock(probeEnergies(doubt_.probes()), changes);
}

bool DtmfBlockReceiver::judgeOnNominal(std::int64_t filteredEnergy, std::span<const float> nominal,
                                       std::vector<ToneChange>& changes) {
  awaitingTail_ = {};
  const auto raw = static_cast<double>(blockEnergy_);
  const auto filtered = static_cast<double>(filteredEnergy);
  // Taken out below the key band: the key's own tones lose up to the ripple, and count nothing.
  const double rise = lowBand_.riseAbove(std::max(0.0, raw - filtered / KeyBandHighPass::leastPassGain()));
  if (!inDoubtOnNominal(filtered, rise, nominal)) {
    confirm('\0', changes);
    closeBlock();
    return false;
  }
  return true;
}

KeyBandLanes::ProbeBlock DtmfBlockReceiver::probeBlock() {
  KeyBandLanes::ProbeBlock block{std::span<const Sample>(blocks_[filling_]), {}};
  const auto probes = doubt_.probes();
  for (std::size_t i = 0; i < probes.size(); ++i) block.coefficients[i] = probeCoefficients()[probes[i]];
  return block;
}

void DtmfBlockReceiver::endProbedBlock(const std::array<double, 4>& off, std::vector<ToneChange>& changes) {
  confirm(keyWithProbes(off), changes);
  closeBlock();
}

void DtmfBlockReceiver::endQuietBlock(std::vector<ToneChange>& changes) {
  // A quiet block leaves the high-pass at rest, though its samples never went through it: so
  // where the frames are cut never changes what is heard after it.
  front_.restHighPass();
  lowBand_.riseAbove(0.0);
  confirm('\0', changes);
  closeBlock();
}

void DtmfBlockReceiver::closeBlock() {
  front_.startFilters();
  filling_ ^= 1;
  filled_ = 0;
  blockEnergy_ = 0;
}

bool DtmfBlockReceiver::isQuiet(double energy) const {
  // No filter gives more than twice the block length times the block's energy (Cauchy-Schwarz
  // on the filters' scale), so a block this quiet holds no tone up to the threshold.
  return 2.0 * static_cast<double>(kBlock_samples) * energy < threshold_;
}

bool DtmfBlockReceiver::inDoubtOnNominal(double total, double rise, std::span<const float> nominalEnergies) {
  // The tests run cheapest first; each only turns a block away.
  if (isQuiet(total)) return false;
  std::array<double, kTones> nominal{};
  for (std::size_t tone = 0; tone < kTones; ++tone) nominal[tone] = nominalEnergies[tone];
  const Group low = judgeGroup(nominal, 0);
  const Group high = judgeGroup(nominal, kGroupSize);
  if (!low.clear(kWeakerRelativePeak / kMostProbeGain) || !high.clear(kWeakerRelativePeak / kMostProbeGain))
    return false;
  // Only each group's strongest tone is looked for off nominal. Its best probe is what the others
  // must stay below: a tone 1.5% off, its group's weaker one at 8 dB twist, loses enough on
  // nominal, and spills enough into its neighbour, that on nominal alone the group is not clear.
  doubt_ = {total,
            rise,
            {low.power, high.power},
            {low.runnerUp, high.runnerUp},
            {static_cast<std::uint8_t>(low.strongest), static_cast<std::uint8_t>(high.strongest)}};
  return true;
}

std::array<std::size_t, 4> DtmfBlockReceiver::Doubt::probes() const {
  return {strongest[0] * kOffProbesPerTone, strongest[0] * kOffProbesPerTone + 1,
          (kGroupSize + strongest[1]) * kOffProbesPerTone, (kGroupSize + strongest[1]) * kOffProbesPerTone + 1};
}

char DtmfBlockReceiver::keyWithProbes(const std::array<double, 4>& off) const {
  Group low{doubt_.strongest[0], std::max({doubt_.power[0], off[0], off[1]}), doubt_.runnerUp[0]};
  Group high{doubt_.strongest[1], std::max({doubt_.power[1], off[2], off[3]}), doubt_.runnerUp[1]};
  const bool lowIsWeaker = low.power < high.power;
  if (!low.clear(lowIsWeaker ? kWeakerRelativePeak : kRelativePeak) ||
      !high.clear(lowIsWeaker ? kRelativePeak : kWeakerRelativePeak))
    return '\0';
  if (low.power < threshold_ || high.power < threshold_) return '\0';
  if (high.power >= low.power * reverseTwist_ || high.power * normalTwist_ <= low.power) return '\0';
  // A filter gives block length times the power of a sine on its own frequency.
  if (low.power + high.power <= kPairShare * static_cast<double>(kBlock_samples) * (doubt_.total + doubt_.rise))
    return '\0';
  return keyAt(low.strongest, high.strongest).symbol;
}

void DtmfBlockReceiver::confirm(char hit, std::vector<ToneChange>& changes) {
  // spandsp's rule: a change needs two blocks in a row that differ from the key in progress,
  // and a new key two that agree; so one odd block neither ends a key nor starts one.
  if (hit != inKey_ && lastHit_ != inKey_) {
    hit = (hit != '\0' && hit == lastHit_) ? hit : '\0';
    if (inKey_ != '\0' || hit != '\0') {
      const bool onFrequency = hit != '\0' && ToneFrequencyCheck::onFrequency(hit, lastTwoBlocks());
      changes.push_back({hit, samplesFed_, onFrequency});
    }
    inKey_ = hit;
  }
  lastHit_ = hit;
}

std::array<double, 4> DtmfBlockReceiver::probeEnergies(const std::array<std::size_t, 4>& probes) const {
  // goertzel_samplex on each probe, as the front runs its filters: the same energies it would give.
  using Float4 = float __attribute__((vector_size(16)));
  Float4 coefficient{}, v2{}, v3{};
  for (std::size_t i = 0; i < probes.size(); ++i) coefficient[i] = probeCoefficients()[probes[i]];
  for (const Sample s : blocks_[filling_]) {
    const Float4 amp = Float4{} + static_cast<float>(s);
    const Float4 v1 = v2;
    v2 = v3;
    v3 = coefficient * v2 - v1 + amp;
  }
  std::array<double, 4> energies{};
  for (std::size_t i = 0; i < probes.size(); ++i) energies[i] = goertzelEnergy(v2[i], v3[i], coefficient[i]);
  return energies;
}

std::array<Sample, 2 * DtmfBlockReceiver::kBlock_samples> DtmfBlockReceiver::lastTwoBlocks() const {
  std::array<Sample, 2 * kBlock_samples> window{};
  const auto& earlier = blocks_[filling_ ^ 1];
  const auto& judged = blocks_[filling_];
  std::copy(earlier.begin(), earlier.end(), window.begin());
  std::copy(judged.begin(), judged.end(), window.begin() + kBlock_samples);
  return window;
}

}  // namespace board::dtmf
