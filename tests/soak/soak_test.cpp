// A long run of the main window offscreen with the virtual camera and microphone:
// the preview runs on, a recording starts every cycle (sound on and off in turn,
// the video compressors in turn), and the picture size and place change between
// recordings. Every recording must play and no unexpected message box may appear.
// Once the first cycle has touched every size, the bytes in live allocations must
// stay level and the resident size within a tolerance; leaks are left to
// LeakSanitizer at exit in the sanitizer build.
//
//   soak_tests [--minutes M | --cycles N] [--cycle-seconds S] [--record-seconds R]
//              [--rss-tolerance-mb T] [--heap-tolerance-mb H]
// or SOAK_MINUTES, SOAK_CYCLES, SOAK_CYCLE_SECONDS, SOAK_RECORD_SECONDS, SOAK_RSS_TOLERANCE_MB,
// SOAK_HEAP_TOLERANCE_MB.
// Defaults: ten minutes, a recording of 10 s every 60 s.
#include "app/capture_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime; GCC ships no header for it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "frames/outside_video_dlg.h"
#include "platform/mfc/app.h"
#include "platform/user32/toolkit.h"
#include "platform/testing/fake_devices.h"
#include "platform/testing/modal_script.h"
#include "res/resource_ids.h"
#include "tests/support/avi_reader.h"
#include "tests/support/main_window_driver.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/program_messages.h"

namespace {

CWinApp theTestApp("Camera");

struct Settings {
    double minutes = 10;
    double cycles = 0;  // when given, instead of minutes
    double cycleSeconds = 60;
    double recordSeconds = 10;
    // The anonymous resident size grows a little after the first cycle (encoders
    // first used later); under the sanitizer far more, as its quarantine of freed
    // blocks (256 MB) fills: 129 MB of it beside a busy loop on every core,
    // where 128 MB had been allowed. Frames kept by the
    // allocator after their graph is gone showed as 15-20 MB more within three
    // cycles. The live allocations below are the measure of a leak.
#if defined(__SANITIZE_ADDRESS__)
    double rssToleranceMb = 256 + 32;
#else
    // Each encoder's first recording adds its tables and the buffers the allocator keeps
    // (11 MB for libav's MPEG-4 and x264 within three cycles), as encoders load only then.
    double rssToleranceMb = 24;
#endif
    double heapToleranceMb = 8;
};
Settings g_settings;


struct Size {
    int radio;
    const char* label;
    int width, height;
    bool enlarged;
};
constexpr Size kSizes[] = {
    {IDC_SIZE_DEFAULT, "default", 320, 240, false}, {IDC_SIZE_480KP, "480KP", 320, 240, false},
    {IDC_SIZE_1_3MP, "1.3MP", 640, 480, false},     {IDC_SIZE_2_0MP, "2.0MP", 800, 600, false},
    {IDC_SIZE_3_5MP, "3.5MP", 1280, 960, true},     {IDC_SIZE_5_0MP, "5.0MP", 1600, 1200, true},
};
// The sizes the recordings start from, by index into kSizes.
constexpr std::size_t kRecordOrder[] = {4, 2, 5, 0, 3, 1};

struct Memory {
    double rssMb = 0;
    double heapMb = 0;  // bytes in live allocations
};

// The live allocations tell growth more precisely than the resident size, which
// also holds what the allocator keeps of freed blocks (the sanitizer's quarantine
// of a quarter gigabyte, glibc's arenas).
double HeapMb()
{
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<double>(__sanitizer_get_current_allocated_bytes()) / (1024.0 * 1024.0);
#else
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
#endif
}

// The anonymous resident size: what leaked memory occupies. The encoders' libraries, mapped and
// paged in when each is first used in a recording, are file pages and stay out of it.
Memory Measure()
{
    long anonymousKb = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f) != nullptr)
            if (std::sscanf(line, "RssAnon: %ld kB", &anonymousKb) == 1) break;
        std::fclose(f);
    }
    Memory m;
    m.rssMb = static_cast<double>(anonymousKb) / 1024.0;
    m.heapMb = HeapMb();
    return m;
}

struct Probe {
    std::string errors;  // what ffprobe wrote besides the counts
    long videoFrames = -1;
    long soundFrames = -1;  // -1: no sound stream
    bool ran = false;
};

// Decodes every stream with ffprobe: errors on stderr, a line "type,frames" per stream on stdout.
Probe FfProbe(const std::string& file, const std::string& errorFile)
{
    Probe probe;
    const std::string command = "ffprobe -v error -count_frames -show_entries stream=codec_type,nb_read_frames "
                                "-of csv=p=0 '" + file + "' 2>'" + errorFile + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return probe;
    char line[256];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        const char* comma = std::strchr(line, ',');
        if (comma == nullptr) continue;
        const long frames = std::strtol(comma + 1, nullptr, 10);
        if (std::strncmp(line, "video,", 6) == 0) probe.videoFrames = frames;
        if (std::strncmp(line, "audio,", 6) == 0) probe.soundFrames = frames;
    }
    probe.ran = pclose(pipe) == 0;
    probe.errors = ReadWholeFile(errorFile);
    return probe;
}

int SoundStreams(const AviInfo& avi)
{
    return static_cast<int>(std::count_if(avi.streams.begin(), avi.streams.end(),
                                          [](const AviStream& s) { return s.type == "auds"; }));
}

struct Soak : MainWindowFixture {

    // Lets the window run, the frame tick drawing, for the given time. The whole
    // soak runs inside one scripted call, so the windows and timers the program
    // schedules for deletion would wait for its end; in the program each click
    // returns to the modal loop, which deletes them.
    static void Run(double seconds)
    {
        Wait(static_cast<int>(seconds * 1000));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A size change ends with frames of the new capture size arriving.
    void ChooseSize(CCaptureDlg& dlg, const Size& size)
    {
        Click(dlg, size.radio);
        const int capture = size.enlarged ? size.width / 2 : size.width;
        const int captureHeight = size.enlarged ? size.height / 2 : size.height;
        EXPECT_TRUE(WaitUntil([&] { return dlg.m_capture.m_grabberCB.m_nGrabBufSize == capture * captureHeight * 3; }))
            << size.label << ": no frames";
        EXPECT_EQ(dlg.m_nWidth, size.width) << size.label;
        EXPECT_EQ(dlg.m_nHeight, size.height) << size.label;
        EXPECT_EQ(dlg.m_bUpscale, size.enlarged) << size.label;
        EXPECT_NE(dlg.m_pFrameBuf, nullptr) << size.label;
    }

    // One recording; checks the file and removes it. The result names the file for the cycle line.
    std::string Record(CCaptureDlg& dlg, int cycle, int compressor, bool sound, const std::string& compressorName)
    {
        if (dlg.m_bAudioEnabled != sound) Click(dlg, IDC_AUDIO);
        EXPECT_EQ(dlg.m_bAudioEnabled, sound);
        dlg.m_cbVideoCompressor.SetCurSel(compressor);
        const bool enlarged = dlg.m_bUpscale;
        const int width = enlarged ? 800 : dlg.m_nWidth;
        const int height = enlarged ? 600 : dlg.m_nHeight;
        if (enlarged) m_expected.push_back(kSizeAdjusted);

        QElapsedTimer clock;
        Click(dlg, IDC_RECORD);
        clock.start();
        if (!dlg.m_bRecording) {
            ADD_FAILURE() << "cycle " << cycle << ": the recording did not start with " << compressorName;
            return "not started";
        }
        const std::string file = ItemText(dlg, IDC_OUTPUT_PATH);
        Run(g_settings.recordSeconds);
        // A recording that ended by itself (the frames stopped) is a failure; a
        // click now would start the next one.
        EXPECT_TRUE(dlg.m_bRecording) << "cycle " << cycle << ": the recording stopped by itself";
        if (dlg.m_bRecording) Click(dlg, IDC_RECORD);
        const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
        EXPECT_FALSE(dlg.m_bRecording);
        EXPECT_EQ(dlg.m_nWidth, width);
        EXPECT_FALSE(dlg.m_bUpscale) << "the preview comes back at the recorded size";

        const std::string what = "cycle " + std::to_string(cycle) + " " + file + " (" + compressorName +
                                 (sound ? ", sound)" : ")");
        const AviInfo avi = ReadAvi(file);
        EXPECT_TRUE(avi.valid) << what;
        EXPECT_TRUE(avi.complete) << what;
        EXPECT_TRUE(avi.hasIndex) << what;
        EXPECT_EQ(SoundStreams(avi), sound ? 1 : 0) << what;
        if (!avi.streams.empty()) {
            EXPECT_EQ(avi.streams[0].type, "vids") << what;
            EXPECT_EQ(avi.streams[0].width, width) << what;
            EXPECT_EQ(avi.streams[0].height, height) << what;
        }
        // The clicks' own time (graph teardown, the 250 ms and 200 ms pauses) lies
        // inside the measured span but not in the file, hence the loose lower bound.
        const double framesPerSecond = avi.microSecPerFrame > 0 ? 1e6 / avi.microSecPerFrame : 0;
        const double recorded = framesPerSecond > 0 ? avi.totalFrames / framesPerSecond : 0;
        EXPECT_GT(framesPerSecond, 10) << what;
        const std::string counted = what + ": " + std::to_string(avi.totalFrames) + " frames in " +
                                    std::to_string(seconds) + " s";
        EXPECT_GE(recorded, seconds * 0.75 - 1.5) << counted;
        EXPECT_LE(recorded, seconds + 1.0) << counted;

        const Probe probe = FfProbe(file, m_folder.File("ffprobe.err"));
        EXPECT_TRUE(probe.ran) << what;
        EXPECT_EQ(probe.errors, "") << what;
        EXPECT_NEAR(static_cast<double>(probe.videoFrames), static_cast<double>(avi.totalFrames), 2.0)
            << what << ": frames decoded against the header's count";
        if (sound) {
            EXPECT_GT(probe.soundFrames, 0) << what << ": sound decoded";
        }

        char line[200];
        std::snprintf(line, sizeof line, "%s %dx%d %s%s: %u frames in %.1f s, ffprobe %ld",
                      std::filesystem::path(file).filename().c_str(), width, height, compressorName.c_str(),
                      sound ? " + sound" : "", avi.totalFrames, seconds, probe.videoFrames);
        std::filesystem::remove(file);
        ++m_filesChecked;
        return line;
    }

    // The message boxes since the last call must be exactly the expected ones.
    void CheckMessages(int cycle)
    {
        const std::vector<std::string> all = Messages();
        const auto seen = static_cast<std::ptrdiff_t>(std::min(m_messagesSeen, all.size()));
        const std::vector<std::string> fresh(all.begin() + seen, all.end());
        EXPECT_EQ(fresh, m_expected) << "cycle " << cycle << ": message boxes";
        m_messagesSeen = all.size();
        m_expected.clear();
    }

    TempFolder m_folder;
    std::vector<std::string> m_expected;
    std::size_t m_messagesSeen = 0;
    int m_filesChecked = 0;
};

}  // namespace

TEST_F(Soak, RecordsAndResizesWithoutGrowthOrErrors)
{
    const Settings& s = g_settings;
    const int cycles = std::max(1, static_cast<int>(s.cycles > 0 ? s.cycles : s.minutes * 60 / s.cycleSeconds + 0.5));
    std::printf("soak: %d cycles of %.0f s, recording %.0f s each\n", cycles, s.cycleSeconds, s.recordSeconds);
    Memory first, last, most;

    RunMainWindow([&](CCaptureDlg& dlg) {
        ASSERT_NE(dlg.m_pFrameBuf, nullptr) << "the preview did not start";
        SetItemText(dlg, IDC_OUTPUT_PATH, m_folder.File("anything.avi"));
        const int compressors = dlg.m_cbVideoCompressor.GetCount();
        ASSERT_GE(compressors, 2) << "two video compressors at least take turns";
        std::vector<std::string> names;
        for (int i = 0; i < compressors; ++i) {
            CString name;
            dlg.m_cbVideoCompressor.GetLBText(i, name);
            names.emplace_back(name);
        }

        QElapsedTimer run;
        run.start();
        std::size_t sizeStep = 0;
        for (int cycle = 1; cycle <= cycles; ++cycle) {
            const qint64 cycleEnd = static_cast<qint64>(cycle * s.cycleSeconds * 1000);

            // The recording: the compressors in turn, sound on every other time and the
            // other way round on the next round, so that each records with and without;
            // an enlarged size first in the order, so that even a short run records at one.
            const std::size_t order = static_cast<std::size_t>(cycle - 1) % std::size(kRecordOrder);
            const Size& recordSize = kSizes[kRecordOrder[order]];
            const bool recordOutside = cycle % 3 == 0;
            ChooseSize(dlg, recordSize);
            if (recordOutside) Click(dlg, IDC_POSITION_OUTSIDE);
            const int compressor = (cycle - 1) % compressors;
            const int round = compressors % 2 == 0 ? (cycle - 1) / compressors : 0;
            const bool sound = (cycle + round) % 2 == 0;
            const std::string recorded =
                Record(dlg, cycle, compressor, sound, names[static_cast<std::size_t>(compressor)]);
            if (recordOutside) Click(dlg, IDC_POSITION_DEFAULT);

            // Between recordings: every size in turn, the picture outside now and then.
            const double left = static_cast<double>(cycleEnd - run.elapsed()) / 1000.0;
            const double dwell = std::max(0.5, (left - 2) / static_cast<double>(std::size(kSizes)));
            for (std::size_t i = 0; i < std::size(kSizes); ++i, ++sizeStep) {
                const Size& size = kSizes[sizeStep % std::size(kSizes)];
                const bool outside = sizeStep % 4 == 2;
                if (outside) Click(dlg, IDC_POSITION_OUTSIDE);
                ChooseSize(dlg, size);
                if (outside) {
                    EXPECT_TRUE(dlg.m_bOutside);
                    EXPECT_NE(dlg.m_pOutsideDlg, nullptr);
                }
                Run(dwell);
                if (outside) {
                    Click(dlg, IDC_POSITION_DEFAULT);
                    EXPECT_EQ(dlg.m_pOutsideDlg, nullptr);
                }
            }

            // Memory is measured at one size each time: the frame buffers and the
            // pipeline's buffers of a larger size would otherwise count as growth.
            ChooseSize(dlg, kSizes[0]);
            Run(std::max(1.0, static_cast<double>(cycleEnd - run.elapsed()) / 1000.0));
            CheckMessages(cycle);

            last = Measure();
            if (cycle == 1) first = last;
            most.rssMb = std::max(most.rssMb, last.rssMb);
            most.heapMb = std::max(most.heapMb, last.heapMb);
            const std::string size = std::string(recordSize.label) + (recordOutside ? "/outside" : "");
            std::printf("%6.1f s  recorded at %-13s anonymous RSS %6.1f MB, heap %5.1f MB  %s\n",
                        static_cast<double>(run.elapsed()) / 1000.0, size.c_str(), last.rssMb, last.heapMb,
                        recorded.c_str());
            std::fflush(stdout);
            if (::testing::Test::HasFatalFailure()) return;
        }
    });
    std::printf("soak: anonymous RSS after the first cycle %.1f MB, at the end %.1f MB, max %.1f MB; "
                "heap %.1f MB, %.1f MB, max %.1f MB; %d files checked\n",
                first.rssMb, last.rssMb, most.rssMb, first.heapMb, last.heapMb, most.heapMb, m_filesChecked);
    EXPECT_EQ(m_filesChecked, cycles);
    if (cycles > 1) {
        EXPECT_LE(last.rssMb - first.rssMb, s.rssToleranceMb) << "resident memory grew after the first cycle";
        EXPECT_LE(most.rssMb - first.rssMb, s.rssToleranceMb * 1.5) << "resident memory peaked after the first cycle";
        EXPECT_LE(last.heapMb - first.heapMb, s.heapToleranceMb) << "the live allocations grew after the first cycle";
    }
}

namespace {

double Number(const char* text, const char* what)
{
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || value <= 0) {
        std::fprintf(stderr, "soak: %s wants a positive number, not \"%s\"\n", what, text);
        std::exit(2);
    }
    return value;
}

void ReadSettings(int argc, char** argv)
{
    struct Option {
        const char* flag;
        const char* env;
        double* value;
    };
    const Option options[] = {
        {"--minutes", "SOAK_MINUTES", &g_settings.minutes},
        {"--cycles", "SOAK_CYCLES", &g_settings.cycles},
        {"--cycle-seconds", "SOAK_CYCLE_SECONDS", &g_settings.cycleSeconds},
        {"--record-seconds", "SOAK_RECORD_SECONDS", &g_settings.recordSeconds},
        {"--rss-tolerance-mb", "SOAK_RSS_TOLERANCE_MB", &g_settings.rssToleranceMb},
        {"--heap-tolerance-mb", "SOAK_HEAP_TOLERANCE_MB", &g_settings.heapToleranceMb},
    };
    for (const Option& o : options)
        if (const char* env = std::getenv(o.env)) *o.value = Number(env, o.env);
    for (int i = 1; i < argc; ++i) {
        bool known = false;
        for (const Option& o : options) {
            const std::size_t n = std::strlen(o.flag);
            if (std::strncmp(argv[i], o.flag, n) != 0) continue;
            if (argv[i][n] == '=') *o.value = Number(argv[i] + n + 1, o.flag);
            else if (argv[i][n] == '\0' && i + 1 < argc) *o.value = Number(argv[++i], o.flag);
            else continue;
            known = true;
        }
        if (!known && std::strncmp(argv[i], "--gtest_", 8) != 0) {
            std::fprintf(stderr, "soak: unknown argument %s\n", argv[i]);
            std::exit(2);
        }
    }
    // Room for the six sizes after the recording.
    if (g_settings.cycleSeconds < g_settings.recordSeconds + 6) {
        std::fprintf(stderr, "soak: a cycle needs the recording time plus 6 s at least\n");
        std::exit(2);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetUpToolkit();
    testing::InitGoogleTest(&argc, argv);
    ReadSettings(argc, argv);
    return RUN_ALL_TESTS();
}
