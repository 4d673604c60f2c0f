// The per-frame cost of the overlay and of writing a still picture.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "frames/time_stamp.h"
#include "stills/bitmap_file.h"

namespace {

// Measures two costs at a small and a large picture size: drawing the overlay into a frame in
// memory, and writing such a frame to a bitmap file. Each benchmark takes width and height from
// its Args and fills a three-bytes-per-pixel frame before the timed loop, so the loop holds little
// but the call being measured.
void BM_DrawTimeStamp(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    std::vector<BYTE> frame(static_cast<size_t>(width) * height * 3, 128);
    const CTime now = CTime::GetCurrentTime();
    for (auto _ : state) {
        DrawTimeStamp(true, true, 1.0, now, frame.data(), width, height);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawTimeStamp)->Args({320, 240})->Args({1600, 1200});

void BM_SaveBitmap(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const std::vector<BYTE> frame(static_cast<size_t>(width) * height * 3, 128);
    char folder[] = "/tmp/capture-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = std::string(folder) + "/still.bmp";
    for (auto _ : state)
        if (!SaveBitmap(frame.data(), path.c_str(), width, height))
            state.SkipWithError("save failed");
    // Counts pixel bytes only, without the file's headers: 1600 x 1200 x 3 = 5,760,000 per pass.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(frame.size()));
    // rmdir removes only an empty folder, so the picture goes first.
    std::remove(path.c_str());
    ::rmdir(folder);
}
BENCHMARK(BM_SaveBitmap)->Args({320, 240})->Args({1600, 1200})->Unit(benchmark::kMillisecond);

}  // namespace
