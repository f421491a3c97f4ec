// SPDX-License-Identifier: BSD-3-Clause
// Talk-off: how many keys the board's detector reads in hours of speech and music that hold none.
// The corpus is made when the bench runs, from what Debian ships: espeak-ng reading the licence
// texts in /usr/share/common-licenses in six languages and several voices, sox bringing it to
// 8 kHz, the board's own stock signals (its speech coming back as echo), and chords of
// harmonic-rich notes as music on hold. Each piece is also heard 12 dB lower through A-law,
// through mu-law with line noise, and over mains hum, as a caller's audio reaches the board.
// It also prints what the receiver's confirmed tone changes add up to over the whole corpus (a
// count and a hash: any change to what the detector decides shows there, even where no key
// comes of it), and the detector's CPU per call-second with talking callers: the speech part,
// frame by frame, three runs on the widest vector units and three on the portable loop, each one
// port at a time and then 16 and 64 ports' frames heard together (a media thread's group).
//   bench_dtmf_talkoff [STOCKSIGS_FOLDER] [--keep FOLDER] [--cost-only]
// (--cost-only: the CPU figures alone, no talk-off count or fingerprint)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <time.h>
#include <unistd.h>

#include <spandsp.h>
#undef lrint
#undef lrintf

#include "audio/AudioFormat.h"
#include "dtmf/DtmfBlockReceiver.h"
#include "dtmf/DtmfDetector.h"
#include "dtmf/KeyBandFront.h"

namespace fs = std::filesystem;
using board::Pcm;
using board::Sample;

namespace {

constexpr const char* kLicences = "/usr/share/common-licenses";

struct Voice {
  const char* name;  // espeak-ng voice and variant
  int pitch;         // espeak-ng's 0-99
  int speed_wpm;
};

// Male and female variants, low and high pitch: the harmonics then cross every key tone.
constexpr Voice kVoices[] = {
    {"pt-br", 50, 160}, {"pt-br+f3", 70, 150}, {"en-us", 30, 170}, {"en+f2", 80, 175},
    {"es", 45, 165},    {"es+f4", 75, 160},    {"fr", 40, 170},    {"fr+m3", 20, 150},
    {"de", 50, 160},    {"de+f1", 65, 165},    {"it", 55, 170},    {"it+m7", 35, 160},
};

struct Piece {
  std::string source;  // the corpus part it counts under
  std::string name;
  Pcm pcm;
};

Pcm readRaw(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  Pcm pcm;
  Sample s = 0;
  while (in.read(reinterpret_cast<char*>(&s), sizeof s)) pcm.push_back(s);
  return pcm;
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// One voice reads some of the licence texts; each voice takes other ones, so the corpus does not
// repeat a text in the same voice.
std::vector<Piece> speech(const fs::path& work) {
  std::vector<fs::path> texts;
  for (const auto& entry : fs::directory_iterator(kLicences))
    if (entry.is_regular_file() && !entry.is_symlink()) texts.push_back(entry.path());
  std::sort(texts.begin(), texts.end());
  std::vector<Piece> pieces;
  std::size_t next = 0;
  for (const auto& voice : kVoices) {
    for (int taken = 0; taken < 3 && !texts.empty(); ++taken, ++next) {
      const auto& text = texts[next % texts.size()];
      const auto raw = work / (std::string(voice.name) + "-" + text.filename().string() + ".raw");
      const std::string command = "espeak-ng -v " + std::string(voice.name) + " -p " + std::to_string(voice.pitch) +
                                  " -s " + std::to_string(voice.speed_wpm) + " -f " + quoted(text) +
                                  " --stdout | sox -q -t wav - -r 8000 -c 1 -b 16 -e signed -t raw " + quoted(raw) +
                                  " norm -3";
      // A kept folder is used again as it is.
      if (!fs::exists(raw) && !run(command)) {
        std::fprintf(stderr, "espeak-ng or sox failed: %s\n", command.c_str());
        std::exit(2);
      }
      pieces.push_back({"speech", raw.filename().string(), readRaw(raw)});
    }
  }
  return pieces;
}

std::vector<Piece> stockSignals(const fs::path& folder) {
  Pcm all;
  const fs::path work = fs::temp_directory_path();
  std::vector<fs::path> files;
  if (fs::is_directory(folder))
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().extension() == ".wav") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    const auto raw = work / "ktx-talkoff-stocksig.raw";
    if (!run("sox -q " + quoted(file) + " -r 8000 -c 1 -b 16 -e signed -t raw " + quoted(raw))) continue;
    const auto pcm = readRaw(raw);
    all.insert(all.end(), pcm.begin(), pcm.end());
    fs::remove(raw);
  }
  if (all.empty()) return {};
  return {{"stock signals", folder.string(), all}};
}

// Chords of three or four notes over a bass, each note with its first harmonics and a plucked or
// held envelope, in the keys and tempos of music on hold.
std::vector<Piece> music(int minutes) {
  std::mt19937 random(2024);
  const int majorScale[] = {0, 2, 4, 5, 7, 9, 11};
  Pcm pcm;
  pcm.reserve(board::samplesForMs(minutes * 60'000));
  std::vector<double> mix;
  while (pcm.size() < board::samplesForMs(minutes * 60'000)) {
    const int key = static_cast<int>(random() % 12);
    const double beat_s = 0.35 + 0.1 * static_cast<double>(random() % 5);
    const bool plucked = random() % 2 == 0;
    const int harmonics = 2 + static_cast<int>(random() % 5);
    for (int bar = 0; bar < 16; ++bar) {
      const int degree = static_cast<int>(random() % 7);
      const auto chord_samples = static_cast<std::size_t>(beat_s * 4 * board::kSampleRate_hz);
      mix.assign(chord_samples, 0.0);
      auto addNote = [&](int semitone, double amplitude, std::size_t start, std::size_t length) {
        const double f0 = 440.0 * std::pow(2.0, semitone / 12.0);
        for (int h = 1; h <= harmonics; ++h) {
          const double f = f0 * h;
          if (f > 3400.0) break;
          const double a = amplitude / h;
          for (std::size_t i = 0; i < length && start + i < mix.size(); ++i) {
            const double t = static_cast<double>(i) / board::kSampleRate_hz;
            const double envelope = plucked ? std::exp(-3.0 * t) : std::min(1.0, t / 0.05);
            mix[start + i] += a * envelope * std::sin(2.0 * std::numbers::pi * f * t);
          }
        }
      };
      const int root = key + majorScale[degree];
      for (int voice = 0; voice < 3 + static_cast<int>(random() % 2); ++voice) {
        const int step = majorScale[(degree + 2 * voice) % 7] + 12 * ((degree + 2 * voice) / 7);
        addNote(key + step - 12 + (voice == 3 ? 12 : 0), 0.25, 0, chord_samples);
      }
      addNote(root - 33, 0.35, 0, chord_samples);
      // A melody note on each beat, an octave or two up.
      for (int beat = 0; beat < 4; ++beat) {
        const int note = key + majorScale[random() % 7] + 12 * static_cast<int>(random() % 2);
        addNote(note, 0.3, static_cast<std::size_t>(beat * beat_s * board::kSampleRate_hz),
                static_cast<std::size_t>(beat_s * board::kSampleRate_hz));
      }
      for (const double v : mix) pcm.push_back(static_cast<Sample>(std::clamp(v * 6000.0, -32768.0, 32767.0)));
    }
  }
  return {{"music", "chords", pcm}};
}

Pcm quieter(const Pcm& pcm, double db) {
  const double gain = std::pow(10.0, db / 20.0);
  Pcm out(pcm.size());
  std::transform(pcm.begin(), pcm.end(), out.begin(),
                 [gain](Sample s) { return static_cast<Sample>(std::lround(s * gain)); });
  return out;
}

Pcm throughAlaw(Pcm pcm) {
  for (auto& s : pcm) s = alaw_to_linear(linear_to_alaw(s));
  return pcm;
}

// Mu-law with white noise at -50 dBm0, a quiet line's.
Pcm throughUlawWithNoise(Pcm pcm) {
  awgn_state_t* noise = awgn_init_dbm0(nullptr, 1234, -50.0f);
  for (auto& s : pcm) s = ulaw_to_linear(linear_to_ulaw(saturate16(s + awgn(noise))));
  awgn_free(noise);
  return pcm;
}

// Mains hum at -20 dBm0 with its third harmonic, through A-law: the line that the detector
// learns to look past, which must not open it to speech.
Pcm overHum(Pcm pcm) {
  const double peak = 32767.0 * std::pow(10.0, (-20.0 - 3.14) / 20.0);
  for (std::size_t i = 0; i < pcm.size(); ++i) {
    const double t = static_cast<double>(i) / board::kSampleRate_hz;
    const double hum =
        peak * (std::sin(2.0 * std::numbers::pi * 60.0 * t) + 0.3 * std::sin(2.0 * std::numbers::pi * 180.0 * t));
    pcm[i] = alaw_to_linear(linear_to_alaw(saturate16(static_cast<int>(std::lround(pcm[i] + hum)))));
  }
  return pcm;
}

std::size_t falseKeys(const Pcm& pcm, std::string& heard) {
  board::dtmf::DtmfDetector detector;
  std::size_t count = 0;
  for (std::size_t at = 0; at < pcm.size(); at += board::kFrame_samples) {
    const auto n = std::min<std::size_t>(board::kFrame_samples, pcm.size() - at);
    for (const auto& digit : detector.process(std::span(pcm.data() + at, n))) {
      ++count;
      heard.push_back(digit.symbol);
    }
  }
  return count;
}

// Every tone change the receiver confirms, folded into one hash (FNV-1a) with their count.
struct Fingerprint {
  std::uint64_t hash = 14695981039346656037ull;
  std::size_t changes = 0;
  void add(std::uint64_t value) {
    for (int byte = 0; byte < 8; ++byte) hash = (hash ^ ((value >> (8 * byte)) & 0xff)) * 1099511628211ull;
  }
};

void fingerprint(const Pcm& pcm, Fingerprint& into) {
  board::dtmf::DtmfBlockReceiver receiver{board::dtmf::DtmfDetectorSettings{}};
  std::vector<board::dtmf::ToneChange> changes;
  for (std::size_t at = 0; at < pcm.size(); at += board::kFrame_samples) {
    changes.clear();
    receiver.process(std::span(pcm.data() + at, std::min<std::size_t>(board::kFrame_samples, pcm.size() - at)),
                     changes);
    for (const auto& change : changes) {
      into.add(static_cast<std::uint64_t>(change.atSample) << 16 |
               static_cast<std::uint64_t>(static_cast<unsigned char>(change.symbol)) << 1 | change.onFrequency);
      ++into.changes;
    }
  }
}

// The same, the receivers run together as a media thread's group runs them: each a port, the
// shorter ones leaving as they end; each one's changes folded in the order of `pcms`.
void fingerprintTogether(const std::vector<Pcm>& pcms, Fingerprint& into) {
  using board::dtmf::DtmfBlockReceiver;
  using board::dtmf::ToneChange;
  std::vector<DtmfBlockReceiver> receivers(pcms.size(), DtmfBlockReceiver{board::dtmf::DtmfDetectorSettings{}});
  std::vector<std::vector<ToneChange>> changes(pcms.size());
  std::vector<DtmfBlockReceiver*> group;
  std::vector<std::span<const Sample>> frames;
  std::vector<std::vector<ToneChange>*> into_;
  for (std::size_t at = 0;; at += board::kFrame_samples) {
    group.clear();
    frames.clear();
    into_.clear();
    for (std::size_t i = 0; i < pcms.size(); ++i) {
      if (at >= pcms[i].size()) continue;
      group.push_back(&receivers[i]);
      frames.push_back(
          std::span(pcms[i].data() + at, std::min<std::size_t>(board::kFrame_samples, pcms[i].size() - at)));
      into_.push_back(&changes[i]);
    }
    if (group.empty()) break;
    DtmfBlockReceiver::processTogether(group, frames, into_);
  }
  for (const auto& heard : changes)
    for (const auto& change : heard) {
      into.add(static_cast<std::uint64_t>(change.atSample) << 16 |
               static_cast<std::uint64_t>(static_cast<unsigned char>(change.symbol)) << 1 | change.onFrequency);
      ++into.changes;
    }
}

double threadCpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// CPU of one detector per caller, fed frame by frame as the media thread feeds it, per second of
// the callers' audio.
double detectionCost_ms(const std::vector<const Pcm*>& callers, std::size_t& keysHeard) {
  double seconds = 0;
  const double start_ms = threadCpu_ms();
  for (const Pcm* pcm : callers) {
    board::dtmf::DtmfDetector detector;
    for (std::size_t at = 0; at + board::kFrame_samples <= pcm->size(); at += board::kFrame_samples) {
      keysHeard += detector.process(std::span(pcm->data() + at, board::kFrame_samples)).size();
    }
    seconds += static_cast<double>(pcm->size() / board::kFrame_samples * board::kFrame_samples) / board::kSampleRate_hz;
  }
  return (threadCpu_ms() - start_ms) / seconds;
}

// The same with `ports` talking callers on one media thread, their frames heard together: port
// i plays caller i (round the speech pieces, each later one from further in) for ten minutes.
double detectionCostTogether(const std::vector<const Pcm*>& callers, std::size_t ports, std::size_t& keysHeard) {
  constexpr std::size_t kFrames = 10 * 60 * 50;
  std::vector<board::dtmf::DtmfDetector> detectors(ports);
  std::vector<board::dtmf::DtmfDetector*> group;
  for (auto& detector : detectors) group.push_back(&detector);
  std::vector<std::span<const Sample>> frames(ports);
  std::vector<std::size_t> start(ports);
  for (std::size_t p = 0; p < ports; ++p) start[p] = p / callers.size() * 7919 * board::kFrame_samples;
  const double start_ms = threadCpu_ms();
  for (std::size_t f = 0; f < kFrames; ++f) {
    for (std::size_t p = 0; p < ports; ++p) {
      const Pcm& pcm = *callers[p % callers.size()];
      const std::size_t frameCount = pcm.size() / board::kFrame_samples;
      frames[p] = std::span(pcm.data() + (start[p] / board::kFrame_samples + f) % frameCount * board::kFrame_samples,
                            board::kFrame_samples);
    }
    board::dtmf::DtmfDetector::processTogether(group, frames);
    for (const auto& detector : detectors) keysHeard += detector.heardDigits().size();
  }
  const double seconds = static_cast<double>(ports * kFrames * board::kFrame_samples) / board::kSampleRate_hz;
  return (threadCpu_ms() - start_ms) / seconds;
}

void printCost(const char* label, std::vector<double> runs) {
  std::sort(runs.begin(), runs.end());
  std::printf("%-36s %.4f / %.4f / %.4f ms CPU per call-second (min / median / max of %zu)\n", label, runs.front(),
              runs[runs.size() / 2], runs.back(), runs.size());
}

}  // namespace

int main(int argc, char** argv) {
  fs::path stockSigs;
  fs::path keep;
  bool costOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--keep" && i + 1 < argc)
      keep = argv[++i];
    else if (arg == "--cost-only")
      costOnly = true;
    else
      stockSigs = arg;
  }
#ifdef KTX_BENCH_STOCKSIGS
  if (stockSigs.empty()) stockSigs = KTX_BENCH_STOCKSIGS;
#endif
  const fs::path work = keep.empty() ? fs::temp_directory_path() / ("ktx-talkoff-" + std::to_string(getpid())) : keep;
  fs::create_directories(work);

  std::vector<Piece> corpus = speech(work);
  for (auto& piece : stockSignals(stockSigs)) corpus.push_back(std::move(piece));
  for (auto& piece : music(60)) corpus.push_back(std::move(piece));
  if (keep.empty()) fs::remove_all(work);

  struct Tally {
    double hours = 0;
    std::size_t keys = 0;
  };
  std::map<std::string, Tally> bySource;
  Tally total;
  Fingerprint tones;
  Fingerprint tonesTogether;
  std::vector<Pcm> heardTogether;
  constexpr std::size_t kFingerprintPorts = 16;
  std::vector<const Pcm*> talkers;
  for (const auto& piece : corpus)
    if (piece.source == "speech") talkers.push_back(&piece.pcm);
  const std::vector<Piece> none;
  for (const auto& piece : costOnly ? none : corpus) {
    for (const Pcm& heardAs :
         {piece.pcm, throughAlaw(quieter(piece.pcm, -12.0)), throughUlawWithNoise(piece.pcm), overHum(piece.pcm)}) {
      std::string keys;
      const auto found = falseKeys(heardAs, keys);
      fingerprint(heardAs, tones);
      heardTogether.push_back(heardAs);
      if (heardTogether.size() == kFingerprintPorts) {
        fingerprintTogether(heardTogether, tonesTogether);
        heardTogether.clear();
      }
      const double hours = static_cast<double>(heardAs.size()) / board::kSampleRate_hz / 3600.0;
      bySource[piece.source].hours += hours;
      bySource[piece.source].keys += found;
      total.hours += hours;
      total.keys += found;
      if (found > 0) std::printf("  %s: \"%s\"\n", piece.name.c_str(), keys.c_str());
    }
  }
  for (const auto& [source, tally] : bySource)
    std::printf("%-16s %6.2f h  %4zu false keys  %6.2f per hour\n", source.c_str(), tally.hours, tally.keys,
                tally.hours > 0 ? static_cast<double>(tally.keys) / tally.hours : 0.0);
  std::printf("%-16s %6.2f h  %4zu false keys  %6.2f per hour\n", "total", total.hours, total.keys,
              total.hours > 0 ? static_cast<double>(total.keys) / total.hours : 0.0);
  fingerprintTogether(heardTogether, tonesTogether);
  std::printf("tone changes confirmed: %zu, fingerprint %016llx\n", tones.changes,
              static_cast<unsigned long long>(tones.hash));
  std::printf("the same, %zu ports heard together: %zu, fingerprint %016llx%s\n", kFingerprintPorts,
              tonesTogether.changes, static_cast<unsigned long long>(tonesTogether.hash),
              tonesTogether.hash == tones.hash && tonesTogether.changes == tones.changes ? "" : "  DIFFERENT");

  using board::dtmf::FrontVectors;
  using board::dtmf::KeyBandFront;
  constexpr int kRuns = 3;
  for (const auto vectors : {FrontVectors::Widest, FrontVectors::Portable}) {
    KeyBandFront::useVectors(vectors);
    std::vector<double> runs;
    std::size_t keysHeard = 0;
    for (int run = 0; run < kRuns; ++run) runs.push_back(detectionCost_ms(talkers, keysHeard));
    printCost(
        vectors == FrontVectors::Widest ? "detection, talking callers, widest" : "detection, talking callers, portable",
        runs);
    for (const std::size_t ports : {16u, 64u}) {
      std::vector<double> together;
      for (int run = 0; run < kRuns; ++run) together.push_back(detectionCostTogether(talkers, ports, keysHeard));
      const std::string label = std::string("  ") + std::to_string(ports) + " ports heard together";
      printCost(label.c_str(), together);
    }
  }
  KeyBandFront::useVectors(FrontVectors::Widest);
  return 0;
}
