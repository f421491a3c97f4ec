// SPDX-License-Identifier: BSD-3-Clause
// What one status line costs the window as the log fills from empty: 1k, 5k, 10k (the log's
// cap) and 100k lines appended, each timed case appending exactly that many. Once with the
// lines alone, once with the event loop run after each line, so that the visible part of the
// log is painted as the operator sees it after every handler (the paints are counted, to be
// sure they happened). Median of three runs of each.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPlainTextEdit>

#include "../../tests/support/RecordingDispatch.h"
#include "PlaylistApplication.h"
#include "uPlayList.h"

namespace {

TForm1* gForm = nullptr;

class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

void appendLines(benchmark::State& state, bool paintEachLine) {
  const auto lines = static_cast<int>(state.range(0));
  PaintCounter counter;
  gForm->memStatus->viewport()->installEventFilter(&counter);
  int paints = 0;
  for (auto _ : state) {
    state.PauseTiming();
    gForm->btnLimpaLogClick(nullptr);
    QCoreApplication::processEvents();
    counter.paints = 0;
    state.ResumeTiming();
    for (int i = 0; i < lines; ++i) {
      gForm->MostraStatus(i % 64 + 1, QStringLiteral("Erro ao executar \"PlayCurrency\""));
      if (paintEachLine) QCoreApplication::processEvents();
    }
    paints = counter.paints;
  }
  gForm->memStatus->viewport()->removeEventFilter(&counter);
  state.counters["per_line"] = benchmark::Counter(
      static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["lines_kept"] = gForm->memStatus->blockCount();
  state.counters["paints_per_line"] = static_cast<double>(paints) / lines;
}

void BM_AppendLines(benchmark::State& state) { appendLines(state, false); }
void BM_AppendLinesEachPainted(benchmark::State& state) { appendLines(state, true); }

// One iteration is a whole fill of the log; three of them give the median. Wall time: it is
// what the operator waits.
#define LOG_CASES(bench)           \
  BENCHMARK(bench)                 \
      ->Arg(1'000)                 \
      ->Arg(5'000)                 \
      ->Arg(10'000)                \
      ->Arg(100'000)               \
      ->Iterations(1)              \
      ->Repetitions(3)             \
      ->ReportAggregatesOnly(true) \
      ->UseRealTime()              \
      ->Unit(benchmark::kMillisecond)
LOG_CASES(BM_AppendLines);
LOG_CASES(BM_AppendLinesEachPainted);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  PlaylistApplication app(argc, argv);
  FakeKantorixClass fake(automation::ClassRegistry::global(), CLASS_Tkantorix);
  TForm1 form;
  form.show();
  QCoreApplication::processEvents();
  gForm = &form;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
