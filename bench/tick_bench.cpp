// The frame tick's own work for each picture size (enlarge, stamp, draw), as a
// share of the 50 ms tick period.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <vector>

#include "frames/time_stamp.h"
#include "frames/upscale2x.h"
#include "platform/mfc/dc.h"

namespace {

// Repeats the tick's steps on memory buffers: an optional enlargement, the stamp, then the copy to
// an in-memory device context that stands in for the window. The third argument chooses
// enlargement, and width and height are those of the shown picture. main puts Qt on its offscreen
// platform before the benchmarks run.
void BM_TickWork(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const bool enlarged = state.range(2) != 0;
    // The enlarger doubles both sides, so a shown 1600 x 1200 starts from a grabbed 800 x 600.
    const int capWidth = enlarged ? width / 2 : width, capHeight = enlarged ? height / 2 : height;
    std::vector<BYTE> grabbed(static_cast<size_t>(capWidth) * capHeight * 3, 90);
    std::vector<BYTE> frameBuffer(static_cast<size_t>(width) * height * 3, 0);
    CDC screen;
    screen.CreateCompatibleDC(nullptr);
    CBitmap surface;
    surface.CreateCompatibleBitmap(&screen, width + 6, height + 6);
    screen.SelectObject(&surface);
    BITMAPINFO bmi{};
    bmi.bmiHeader = {40, width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    const CTime now = CTime::GetCurrentTime();
    for (auto _ : state) {
        BYTE* frame = grabbed.data();
        if (enlarged) {
            Upscale2x(grabbed.data(), grabbed.size(), capWidth, capHeight, frameBuffer.data());
            frame = frameBuffer.data();
        }
        DrawTimeStamp(true, false, 0.0, now, frame, width, height);
        SetDIBitsToDevice(screen.m_hDC, 0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, 0,
                          static_cast<UINT>(height), frame, &bmi, DIB_RGB_COLORS);
        benchmark::ClobberMemory();
    }
    // A pass of 1 ms gives 0.001 x 2000 = 2 per cent.
    state.counters["share_of_50ms_pct"] = benchmark::Counter(
        static_cast<double>(state.iterations()) / 2000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // rate inverted: seconds per iteration x 2000 = per cent of 50 ms
}
BENCHMARK(BM_TickWork)
    ->Args({320, 240, 0})
    ->Args({640, 480, 0})
    ->Args({800, 600, 0})
    ->Args({1280, 960, 1})
    ->Args({1600, 1200, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Has to come before QApplication is constructed, which chooses the platform plugin; offscreen
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
