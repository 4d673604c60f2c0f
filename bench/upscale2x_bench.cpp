// The two-times enlarger against two references at the camera sizes: memcpy of
// a destination-sized frame (what merely moving that many bytes costs) and
// OpenCV's bilinear resize on one thread. After the runs a table gives each
// path's time in memcpys and OpenCV's time in multiples of the path's.
//
// This file owns main(): frames_bench has no other.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "frames/upscale2x.h"

namespace {

// Times the enlarger's available paths, a memcpy of the enlarged frame's size and OpenCV's resize
// at each camera size, then prints them side by side. RegisterAll names the runs through
// BenchName, RatioReporter keeps one time under each name, and PrintRatios builds the same names
// again to look the times up. The names are the only link between the two, so registration and
// table must change together. main registers first, then runs, then prints.
struct FrameSize {
    int w, h;
};

constexpr FrameSize kSizes[] = {{640, 480}, {800, 600}};

struct PathName {
    Upscale2xPath path;
    const char* name;
};

constexpr PathName kPaths[] = {{Upscale2xPath::Portable, "Portable"},
                               {Upscale2xPath::Ssse3, "Ssse3"},
                               {Upscale2xPath::Avx2, "Avx2"}};

constexpr const char* kMemcpy = "memcpy";
constexpr const char* kOpenCv = "OpenCV";
constexpr const char* kPrefix = "Upscale2x/";

std::string SizeName(FrameSize s) { return std::to_string(s.w) + "x" + std::to_string(s.h); }
// Gives for example Upscale2x/Avx2/640x480.
std::string BenchName(const std::string& what, FrameSize s) { return kPrefix + what + "/" + SizeName(s); }

size_t SrcBytes(FrameSize s) { return 3 * static_cast<size_t>(s.w) * static_cast<size_t>(s.h); }
// Twice the width and twice the height make four times the bytes: 640 x 480 has 921,600 in and
// 3,686,400 out.
size_t DstBytes(FrameSize s) { return 4 * SrcBytes(s); }

std::vector<BYTE> RandomFrame(size_t n)
{
    // The fixed seed gives every path the same pixels on every run.
    std::mt19937 rng(12345);
    std::vector<BYTE> v(n);
    for (BYTE& b : v)
        b = static_cast<BYTE>(rng());
    return v;
}

void SetBytes(benchmark::State& state, FrameSize s)
{
    // All contenders count destination bytes, so their throughput figures compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(DstBytes(s)));
}

// As in the program, where 50 ms of other work lie between two frames: the destination out of
// the cache, the source just written by the grabber.
void Evict(std::vector<BYTE>& other, std::vector<BYTE>& src)
{
    // One write in every 64 bytes touches each cache line of the usual size without the cost of
    // writing them all.
    for (size_t i = 0; i < other.size(); i += 64) other[i]++;
    // The source comes last, so it is the most recently used. This also alters the picture, so the
    // expected output no longer fits it from here on.
    for (size_t i = 0; i < src.size(); i += 64) src[i]++;
    benchmark::ClobberMemory();
}

void BenchPath(benchmark::State& state, Upscale2xPath path, FrameSize s, bool cold)
{
    std::vector<BYTE> src = RandomFrame(SrcBytes(s));
    std::vector<BYTE> dst(DstBytes(s), 0);
    // A cold run walks through 64 MiB, far more than the largest destination of 5,760,000 bytes; a
    // warm run leaves this empty.
    std::vector<BYTE> other(cold ? 64u << 20 : 0u, 0);
    // The timed code must be the exact one: check it against the portable path.
    std::vector<BYTE> expected(DstBytes(s), 0);
    Upscale2xWith(Upscale2xPath::Portable, src.data(), src.size(), s.w, s.h, expected.data());
    Upscale2xWith(path, src.data(), src.size(), s.w, s.h, dst.data());
    if (dst != expected) {
        state.SkipWithError("output differs from the portable path");
        return;
    }
    for (auto _ : state) {
        if (cold) {
            // The eviction costs far more than a cache miss or two, so it must stay outside the
            // measured time.
            state.PauseTiming();
            Evict(other, src);
            state.ResumeTiming();
        }
        Upscale2xWith(path, src.data(), src.size(), s.w, s.h, dst.data());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state, s);
}

void BenchMemcpy(benchmark::State& state, FrameSize s)
{
    const std::vector<BYTE> from = RandomFrame(DstBytes(s));
    std::vector<BYTE> to(DstBytes(s), 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), to.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state, s);
}

void BenchOpenCv(benchmark::State& state, FrameSize s)
{
    cv::setNumThreads(1);
    std::vector<BYTE> bytes = RandomFrame(SrcBytes(s));
    // The Mat only wraps the bytes without copying them, so the vector has to outlive it.
    const cv::Mat src(s.h, s.w, CV_8UC3, bytes.data());
    // Already has the size and type of the result, so resize writes into it and does not allocate
    // in the loop.
    cv::Mat dst(2 * s.h, 2 * s.w, CV_8UC3, cv::Scalar::all(0));
    // One untimed call keeps any set-up that OpenCV does on first use out of the measurement.
    cv::resize(src, dst, cv::Size(2 * s.w, 2 * s.h), 0, 0, cv::INTER_LINEAR);
    for (auto _ : state) {
        cv::resize(src, dst, cv::Size(2 * s.w, 2 * s.h), 0, 0, cv::INTER_LINEAR);
        benchmark::DoNotOptimize(dst.data);
        benchmark::ClobberMemory();
    }
    SetBytes(state, s);
}

void RegisterAll()
{
    for (FrameSize s : kSizes) {
        // Options such as Repetitions or MinTime set on a registration add a suffix to the run's
        // name, and PrintRatios would then not find it. Repeating through the command line flag
        // leaves the name alone.
        benchmark::RegisterBenchmark(BenchName(kMemcpy, s).c_str(), BenchMemcpy, s)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(BenchName(kOpenCv, s).c_str(), BenchOpenCv, s)
            ->Unit(benchmark::kMicrosecond);
        for (const PathName& p : kPaths) {
            if (!Upscale2xPathAvailable(p.path)) continue;
            benchmark::RegisterBenchmark(BenchName(p.name, s).c_str(), BenchPath, p.path, s, false)
                ->Unit(benchmark::kMicrosecond);
            // The table does not look up the Cold names; their times appear only in the usual
            // console output.
            benchmark::RegisterBenchmark(BenchName(std::string(p.name) + "Cold", s).c_str(), BenchPath, p.path, s, true)
                ->Unit(benchmark::kMicrosecond);
        }
    }
}

// Prints as usual and keeps one real time per benchmark: the median when the
// runs were repeated, else the single run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // A custom reporter does not see --benchmark_color; colour only a terminal.
    RatioReporter()
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular)
    {
    }

    void ReportRuns(const std::vector<Run>& report) override
    {
        ConsoleReporter::ReportRuns(report);
        for (const Run& run : report) {
            if (run.error_occurred) continue;
            // run_name leaves out the aggregate's ending, so a median and a single run are stored
            // under the same key.
            const std::string name = run.run_name.str();
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (!median && !single) continue;
            times_[name] = Micros(run);
            if (median) repeated_ = true;
        }
    }

    void PrintRatios() const
    {
        std::printf(
            "\nUpscale2x %s real time; path / memcpy (lower is better), OpenCV / path (higher is better)\n",
            repeated_ ? "median" : "single-run");
        std::printf("%-10s %-9s %10s %10s %10s %10s %12s\n", "size", "path", "path us", "memcpy us",
                    "OpenCV us", "/memcpy", "OpenCV/path");
        for (FrameSize s : kSizes) {
            const double copy = Find(BenchName(kMemcpy, s));
            const double cv = Find(BenchName(kOpenCv, s));
            for (const PathName& p : kPaths) {
                const double t = Find(BenchName(p.name, s));
                // Find returns 0.0 for a name without a result, as when a path is unavailable,
                // filtered out or failed, and its row is dropped. A missing reference keeps the
                // row and shows 0.0 instead.
                if (t <= 0) continue;
                // With 200 us for the path, 100 for memcpy and 800 for OpenCV the last two columns
                // read 2.00 and 4.0.
                std::printf("%-10s %-9s %10.1f %10.1f %10.1f %10.2f %12.1f\n", SizeName(s).c_str(), p.name, t,
                            copy, cv, copy > 0 ? t / copy : 0.0, cv > 0 ? cv / t : 0.0);
            }
        }
    }

private:
    static double Micros(const Run& run)
    {
        // Already the time per iteration in the run's own unit, so only the unit is converted:
        // 0.25 ms becomes 250 us.
        double t = run.GetAdjustedRealTime();
        switch (run.time_unit) {
        case benchmark::kNanosecond: return t / 1e3;
        case benchmark::kMicrosecond: return t;
        case benchmark::kMillisecond: return t * 1e3;
        case benchmark::kSecond: return t * 1e6;
        }
        return t;
    }

    double Find(const std::string& name) const
    {
        const auto it = times_.find(name);
        return it == times_.end() ? 0.0 : it->second;
    }

    std::map<std::string, double> times_;
    bool repeated_ = false;
};

}  // namespace

int main(int argc, char** argv)
{
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    // Initialize takes the flags it knows out of argv; anything left over ends the program before
    // a run starts.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
