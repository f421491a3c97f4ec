// The cost of one status line as the log fills: flat once the 10000-line cap is reached.
#include <benchmark/benchmark.h>

#include "../../tests/support/RecordingDispatch.h"
#include "PlaylistApplication.h"
#include "uPlayList.h"

namespace {

TForm1* gForm = nullptr;

void BM_MostraStatus(benchmark::State& state) {
  const auto linesBefore = static_cast<int>(state.range(0));
  gForm->btnLimpaLogClick(nullptr);
  for (int i = 0; i < linesBefore; ++i) gForm->MostraStatus(1, QStringLiteral("Atendeu com sucesso"));
  int port = 0;
  for (auto _ : state) gForm->MostraStatus(++port, QStringLiteral("Erro ao executar \"PlayCurrency\""));
  state.counters["lines"] = gForm->memStatus->blockCount();
}
BENCHMARK(BM_MostraStatus)->Arg(1000)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  PlaylistApplication app(argc, argv);
  FakeKantorixClass fake(automation::ClassRegistry::global(), CLASS_Tkantorix);
  TForm1 form;
  form.show();
  gForm = &form;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
