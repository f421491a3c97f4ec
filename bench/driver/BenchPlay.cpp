// SPDX-License-Identifier: BSD-3-Clause
// What "Fala $" costs the window's thread, through the automation layer as the window calls it:
// the component's PlayCurrency on "1234,56", the first time after the stock-signal folder is
// set (its phrases not yet decoded) and once they are, and the whole click handler (the driver
// check, the fields, the call). A started board with a call on port 1, the shipped stock signals.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>

#include "PlaylistApplication.h"
#include "driver/KantorixControl.h"
#include "kantorixLib_TLB.h"
#include "uPlayList.h"

namespace {

const QString kValue = QStringLiteral("1234,56");
const QString kStockSigs = QStringLiteral(KTX_BENCH_STOCKSIGS);

TForm1* gForm = nullptr;

void BM_PlayCurrencyFirstAfterTheFolderIsSet(benchmark::State& state) {
  Tkantorix& k = *gForm->ktx4;
  for (auto _ : state) {
    state.PauseTiming();
    k.setStockSigPath(kStockSigs);  // the phrases are read afresh
    state.ResumeTiming();
    benchmark::DoNotOptimize(k.PlayCurrency(1, kValue, QStringLiteral("#"), 0));
  }
}

void BM_PlayCurrency(benchmark::State& state) {
  Tkantorix& k = *gForm->ktx4;
  k.PlayCurrency(1, kValue, QStringLiteral("#"), 0);  // the phrases decoded
  for (auto _ : state) benchmark::DoNotOptimize(k.PlayCurrency(1, kValue, QStringLiteral("#"), 0));
}

void BM_FalaDinheiroClick(benchmark::State& state) {
  gForm->txtValor->setText(kValue);
  gForm->cmdFalaDinheiroClick(gForm->cmdFalaDinheiro);
  for (auto _ : state) gForm->cmdFalaDinheiroClick(gForm->cmdFalaDinheiro);
  // Success logs nothing: a line here would mean the plays failed.
  state.counters["lines_logged"] = gForm->memStatus->toPlainText().isEmpty() ? 0 : gForm->memStatus->blockCount();
}

BENCHMARK(BM_PlayCurrencyFirstAfterTheFolderIsSet)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_PlayCurrency)->Unit(benchmark::kMicrosecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_FalaDinheiroClick)->Unit(benchmark::kMicrosecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const QString root = QDir::tempPath() + QStringLiteral("/ktx-bench-play-") + QString::number(::getpid());
  QDir().mkpath(root);
  for (const char* variable : {"XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
    qputenv(variable, root.toUtf8());
  board::driver::registerKantorix(automation::ClassRegistry::global());
  PlaylistApplication app(argc, argv);
  int status = 0;
  {
    TForm1 form;
    form.txtStockSigPath->setText(kStockSigs);
    form.btnIniciaKantorixClick(form.btnIniciaKantorix);
    form.btnAtenderClick(form.btnAtender);
    gForm = &form;
    if (form.memStatus->toPlainText().contains(QStringLiteral("Erro"))) {
      std::fprintf(stderr, "bench_play: the board did not start or answer:\n%s\n",
                   qPrintable(form.memStatus->toPlainText()));
      status = 1;
    } else {
      form.btnLimpaLogClick(nullptr);
      benchmark::Initialize(&argc, argv);
      benchmark::RunSpecifiedBenchmarks();
      benchmark::Shutdown();
    }
    form.btnFinalizaKantorixClick(form.btnFinalizaKantorix);
  }
  QDir(root).removeRecursively();
  return status;
}
