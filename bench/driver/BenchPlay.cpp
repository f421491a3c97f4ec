// What a Play operation costs its caller on a started board: with the phrases decoded, and right
// after the stock-signal folder is set, when they are still being read.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "../../tests/support/WavFiles.h"
#include "driver/Board.h"
#include "speech/PhraseTable.h"

namespace {

namespace fs = std::filesystem;

struct NoEvents : board::driver::BoardEvents {
  void ringDetected(int) override {}
  void digitDetected(int, int) override {}
};

// A started board with a line off hook, over a stock-signal folder of synthetic phrases.
class StartedBoard {
 public:
  StartedBoard() : root_(fs::temp_directory_path() / ("ktx-bench-" + std::to_string(::getpid()))) {
    fs::create_directories(root_ / "StockSigs");
    ::setenv("XDG_STATE_HOME", root_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    for (const auto& phrase : board::speech::allPhrases())
      testsupport::writeWav(root_ / "StockSigs" / (std::string(phrase.stem) + ".wav"), board::Pcm(4000, 1000));
    auto env = board::driver::BoardEnvironment::standard();
    env.makeSoundOutput = [] { return std::shared_ptr<board::line::SoundOutput>(); };
    env.farEndSocket.clear();
    board_ = std::make_unique<board::driver::Board>(events_, env);
    board_->loadState({folder().string() + "/", root_.string()});
    board_->startDriver();
    board_->answerLine(1, 0);
  }
  ~StartedBoard() {
    board_->stopDriver();
    board_.reset();
    fs::remove_all(root_);
  }
  board::driver::Board& board() { return *board_; }
  fs::path folder() const { return root_ / "StockSigs"; }

 private:
  fs::path root_;
  NoEvents events_;
  std::unique_ptr<board::driver::Board> board_;
};

board::driver::ResultCode playCurrency(board::driver::Board& b) {
  return b.play(board::driver::SpeechKind::Currency, 1, u"1234,56", u"", u"#", 0);
}

void BM_PlayCurrency(benchmark::State& state) {
  StartedBoard started;
  playCurrency(started.board());  // the phrases are decoded by now, or soon
  for (auto _ : state) benchmark::DoNotOptimize(playCurrency(started.board()));
}
BENCHMARK(BM_PlayCurrency)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The operator's first command after "Inicia Kantorix" set the folder: nothing is decoded yet.
void BM_FirstPlayAfterSettingTheFolder(benchmark::State& state) {
  StartedBoard started;
  const std::u16string folder = started.folder().u16string();
  for (auto _ : state) {
    state.PauseTiming();
    started.board().setStockSigPath(folder);
    state.ResumeTiming();
    benchmark::DoNotOptimize(playCurrency(started.board()));
  }
}
BENCHMARK(BM_FirstPlayAfterSettingTheFolder)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_SetStockSigPath(benchmark::State& state) {
  StartedBoard started;
  const std::u16string folder = started.folder().u16string();
  for (auto _ : state) started.board().setStockSigPath(folder);
}
BENCHMARK(BM_SetStockSigPath)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
