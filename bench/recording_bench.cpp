// Recording 800 x 600 from the virtual camera for 10 s through a video compressor
// of the list (entry 0, Motion JPEG, unless given) while the preview hand-over runs
// every 50 ms: frames in the file against the time recorded, and the process's CPU
// time per recorded second.
// Usage: recording_bench [seconds] [video compressor index]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

#include "capture/capture_graph.h"
#include "tests/support/avi_reader.h"

namespace {

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    const int compressor = argc > 2 ? std::atoi(argv[2]) : 0;
    setenv("CAPTURE_VIRTUAL_DEVICES", "camera,microphone", 0);
    char folder[] = "/tmp/capture-recording-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    const std::string path = std::string(folder) + "/bench.avi";

    CCaptureGraph graph;
    using Clock = std::chrono::steady_clock;
    const double cpuBefore = CpuSeconds();
    if (!graph.StartRecording(compressor, 800, 600, 0, 0, 2, false, false, path.c_str())) {
        std::fprintf(stderr, "the recording did not start\n");
        return 1;
    }
    const auto started = Clock::now();
    int handedOver = 0;
    while (std::chrono::duration<double>(Clock::now() - started).count() < seconds) {
        graph.WaitForFrame();
        if (!graph.m_bDeviceLost) ++handedOver;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const double recorded = std::chrono::duration<double>(Clock::now() - started).count();
    graph.StopGraph();
    const double cpu = CpuSeconds() - cpuBefore;

    const AviInfo avi = ReadAvi(path);
    const double expected = recorded * 30.0;
    const std::string codec = avi.streams.empty() ? "?" : avi.streams[0].handler;
    std::printf("recorded %.2f s at 800x600, 30 fps, compressor %d (%s)\n", recorded, compressor, codec.c_str());
    std::printf("frames in file %u, expected about %.0f (%.1f%%)\n", avi.totalFrames, expected,
                100.0 * avi.totalFrames / expected);
    std::printf("frames handed to the window %d\n", handedOver);
    std::printf("CPU time %.2f s, %.3f s per recorded second\n", cpu, cpu / recorded);
    std::remove(path.c_str());
    rmdir(folder);
    return avi.valid ? 0 : 1;
}
