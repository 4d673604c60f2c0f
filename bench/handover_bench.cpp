// The frame hand-over: from a frame's arrival in the grabber callback to the
// return of WaitForFrame, with a producer at 30 frames a second of 800 x 600.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "capture/capture_graph.h"

namespace {

using Clock = std::chrono::steady_clock;

void BM_FrameHandOver(benchmark::State& state)
{
    CCaptureGraph graph;
    std::vector<BYTE> frame(800 * 600 * 3, 128);
    std::atomic<bool> running{true};
    std::atomic<Clock::rep> arrival{0};
    std::thread producer([&] {
        auto next = Clock::now();
        while (running.load()) {
            next += std::chrono::microseconds(33333);
            std::this_thread::sleep_until(next);
            const bool wanted = graph.m_grabberCB.m_bFrameWanted.load();
            const auto now = Clock::now().time_since_epoch().count();
            if (wanted) arrival.store(now);
            graph.m_grabberCB.BufferCB(0, frame.data(), static_cast<long>(frame.size()));
        }
    });
    std::vector<double> latencies;
    for (auto _ : state) {
        graph.WaitForFrame();
        const auto returned = Clock::now().time_since_epoch().count();
        latencies.push_back(std::chrono::duration<double, std::micro>(Clock::duration(returned - arrival.load())).count());
        // The frame tick comes every 50 ms; the rest of it is the window's work.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    running.store(false);
    producer.join();
    std::sort(latencies.begin(), latencies.end());
    state.counters["median_us"] = latencies[latencies.size() / 2];
    state.counters["max_us"] = latencies.back();
    state.counters["lost"] = graph.m_bDeviceLost ? 1 : 0;
}
BENCHMARK(BM_FrameHandOver)->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
