// What a Play operation costs its caller on a started board with the phrases cached.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "../../tests/support/WavFiles.h"
#include "driver/Board.h"
#include "speech/PhraseTable.h"

namespace {

struct NoEvents : board::driver::BoardEvents {
  void ringDetected(int) override {}
  void digitDetected(int, int) override {}
};

void BM_PlayCurrency(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("ktx-bench-" + std::to_string(::getpid()));
  fs::create_directories(root / "StockSigs");
  ::setenv("XDG_STATE_HOME", root.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  for (const auto& phrase : board::speech::allPhrases())
    testsupport::writeWav(root / "StockSigs" / (std::string(phrase.stem) + ".wav"), board::Pcm(4000, 1000));
  NoEvents events;
  auto env = board::driver::BoardEnvironment::standard();
  env.makeSoundOutput = [] { return std::shared_ptr<board::line::SoundOutput>(); };
  board::driver::Board b(events, env);
  b.loadState({(root / "StockSigs/").string(), root.string()});
  b.startDriver();
  b.answerLine(1, 0);
  b.play(board::driver::SpeechKind::Currency, 1, u"1234,56", u"", u"#", 0);  // warms the cache
  for (auto _ : state)
    benchmark::DoNotOptimize(b.play(board::driver::SpeechKind::Currency, 1, u"1234,56", u"", u"#", 0));
  b.stopDriver();
  fs::remove_all(root);
}
BENCHMARK(BM_PlayCurrency)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
