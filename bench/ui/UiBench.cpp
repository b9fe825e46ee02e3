// What the workflow features cost: making a pattern with the generator, and painting the main
// panel whole at each interface scale (the offscreen platform rasterises like a screen does).
//
//   QT_QPA_PLATFORM=offscreen build/bench/ui/ui_bench
#include "kit/interface/InterfaceKit.h"
#include "kit/interface/InterfaceScale.h"
#include "kit/interface/Window.h"
#include "rack/PatternGenerator.h"
#include "rack/ValueNameTable.h"
#include "ui/panel/CControlsView.h"
#include "ui/panel/COnlyWindow.h"

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {

void BM_GeneratePattern(benchmark::State& state) {
    GeneratorSettings settings;
    for (auto _ : state) {
        ++settings.seed;
        benchmark::DoNotOptimize(GeneratePattern(settings));
    }
}
BENCHMARK(BM_GeneratePattern);

const ValueName kKit[] = {{"kick", 0}, {"snare", 1}};

// The panel in its window, painted into an image at scale range(0) / 100.
void BM_PaintPanel(benchmark::State& state) {
    SetInterfaceScale(float(state.range(0)) / 100.0f);
    auto* window = new COnlyWindow(BRect(20, 20, 670, 458), "bench", nullptr);
    auto* panel = new CControlsView(BRect(0, 0, 650, 438), "controlsview", ValueNameTable(kKit, 2));
    window->AddChild(panel);
    window->Show();
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();
    QWidget* widget = window->Widget();
    for (auto _ : state)
        benchmark::DoNotOptimize(widget->grab());
    state.counters["width"] = widget->width();
    state.counters["height"] = widget->height();
    window->Lock();
    window->Quit();
    SetInterfaceScale(1.0f);
}
BENCHMARK(BM_PaintPanel)->Arg(100)->Arg(150)->Arg(200)->Arg(300)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    InterfaceKit kit(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
