// SPDX-License-Identifier: BSD-3-Clause
// ktx-level: the active speech level (ITU-T P.56) of sound files or a stock-signal folder, their
// spread, and the gain that brings a file to a target; the stock-signal build normalises with it.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "SoundLevels.h"

namespace {

constexpr std::string_view kUsage =
    "uso: ktx-level [--alvo DBM0] ARQUIVO_OU_PASTA...\n"
    "     ktx-level --ganho-para DBM0 ARQUIVO\n"
    "Mede o nível ativo de fala (ITU-T P.56, método B) de cada arquivo .wav mono, o pico e a duração,\n"
    "e, para mais de um arquivo, o menor, o maior e a diferença entre eles. Com --alvo, sai com 1 se\n"
    "algum arquivo está a mais de 0,5 dB do alvo ou tem pico acima de -1 dBFS. --ganho-para escreve o\n"
    "ganho em dB que leva o arquivo ao nível pedido.\n"
    "Sai com 0 se tudo foi medido (e dentro do alvo), 1 se não, 2 em erro de uso.\n";

constexpr double kTolerance_db = 0.5;
constexpr double kHighestPeak_dbfs = -1.0;

bool parseLevel(std::string_view text, double& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

int usage() {
  std::fputs(kUsage.data(), stderr);
  return 2;
}

int printGain(double target_dbm0, const std::filesystem::path& file) {
  std::string error;
  const auto measured = ktx_level::measureFile(file, error);
  if (!measured) {
    std::fprintf(stderr, "ktx-level: %s\n", error.c_str());
    return 1;
  }
  if (!measured->level.hasSpeech()) {
    std::fprintf(stderr, "ktx-level: %s: não há fala para medir\n", file.c_str());
    return 1;
  }
  std::printf("%.3f\n", target_dbm0 - measured->level.active_dbm0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  if (args[0] == "-h" || args[0] == "--help") {
    std::fputs(kUsage.data(), stdout);
    return 0;
  }
  double target_dbm0 = 0.0;
  if (args[0] == "--ganho-para") {
    if (args.size() != 3 || !parseLevel(args[1], target_dbm0)) return usage();
    return printGain(target_dbm0, std::filesystem::path(args[2]));
  }
  bool hasTarget = false;
  if (args[0] == "--alvo") {
    if (args.size() < 3 || !parseLevel(args[1], target_dbm0)) return usage();
    hasTarget = true;
    args.erase(args.begin(), args.begin() + 2);
  }

  int status = 0;
  std::vector<double> levels;
  for (const std::string_view path : args) {
    for (const auto& file : ktx_level::soundFilesAt(std::filesystem::path(path))) {
      std::string error;
      const auto measured = ktx_level::measureFile(file, error);
      if (!measured) {
        std::fprintf(stderr, "ktx-level: %s\n", error.c_str());
        status = 1;
        continue;
      }
      const auto& level = measured->level;
      std::printf("%-22s %7.2f dBm0  atividade %3.0f%%  pico %6.2f dBFS  %5.2f s\n", file.filename().c_str(),
                  level.active_dbm0, level.activity * 100.0, level.peak_dbfs, measured->duration_s);
      if (level.hasSpeech()) levels.push_back(level.active_dbm0);
      const bool off = !level.hasSpeech() || std::fabs(level.active_dbm0 - target_dbm0) > kTolerance_db ||
                       level.peak_dbfs > kHighestPeak_dbfs;
      if (hasTarget && off) {
        std::fprintf(stderr, "ktx-level: %s: fora do alvo de %.1f dBm0 (±%.1f dB, pico até %.0f dBFS)\n", file.c_str(),
                     target_dbm0, kTolerance_db, kHighestPeak_dbfs);
        status = 1;
      }
    }
  }
  if (levels.size() > 1) {
    const auto [lowest, highest] = std::minmax_element(levels.begin(), levels.end());
    std::printf("%zu arquivos: de %.2f a %.2f dBm0, diferença de %.2f dB\n", levels.size(), *lowest, *highest,
                *highest - *lowest);
  }
  return status;
}
