// Once the picture runs, a frame's way to the screen allocates nothing: malloc and its kin are
// counted while the frame timer ticks a hundred times, on the thread that runs the ticks and,
// for the record, on all the others.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/mfc/app.h"
#include "platform/testing/window_internals.h"
#include "res/resource_ids.h"
#include "tests/support/main_window_driver.h"
#include "tests/support/main_window_fixture.h"

namespace {

CWinApp theTestApp("Camera");

struct PerFrame : MainWindowFixture {};

}  // namespace

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define PER_FRAME_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PER_FRAME_SANITIZED 1
#endif

#ifndef PER_FRAME_SANITIZED
#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace {

// GLib reads G_SLICE before main, so the test starts itself again with it: GStreamer's small
// objects then come from malloc and are counted too.
const bool kSlicesFromMalloc = [] {
    if (std::getenv("G_SLICE") != nullptr) return true;
    setenv("G_SLICE", "always-malloc", 1);
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    for (std::string arg; std::getline(cmdline, arg, '\0');) args.push_back(arg);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    return false;
}();

std::atomic<bool> g_counting{false};
std::atomic<long> g_allThreads{0};
thread_local bool t_ticking = false;  // the thread that runs the ticks
thread_local long t_count = 0, t_all = 0;
thread_local bool t_inHook = false;

constexpr int kDepth = 32;
constexpr int kSites = 6;
void* g_sites[kSites][kDepth];  // where the ticking thread allocated first, for the failure message
int g_siteDepth[kSites];
int g_sitesKept = 0;

bool Named(const Dl_info& info, const char* part) { return info.dli_sname != nullptr && std::strstr(info.dli_sname, part); }
bool InQt(const Dl_info& info)
{
    const char* file = info.dli_fname != nullptr ? info.dli_fname : "";
    return std::strstr(file, "libQt6") != nullptr || std::strstr(file, "/qt6/plugins/") != nullptr;
}
bool Allocator(const Dl_info& info)
{
    const char* file = info.dli_fname != nullptr ? info.dli_fname : "";
    return std::strstr(file, "libstdc++") != nullptr || std::strstr(file, "libc.so") != nullptr;
}

// What Qt itself allocates to show a changed rectangle, whoever changed it: the update request,
// the repaint's and the flush's regions, the painter a paint event needs. And the stamp's formatted
// time text, which its own code asks for. Anything else on the ticking thread counts.
bool ToolkitsOrAskedFor(void* const* frames, int depth)
{
    // Past Count and the malloc that called it, then operator new and its like.
    int i = 2;
    Dl_info info{};
    while (i < depth && dladdr(frames[i], &info) != 0 && Allocator(info)) ++i;
    if (i < depth && dladdr(frames[i], &info) != 0 && Named(info, "5CTime6Format")) return true;
    bool painter = false;
    for (; i < depth && dladdr(frames[i], &info) != 0 && InQt(info); ++i) {
        if (Named(info, "QWidgetRepaintManager") || Named(info, "QWidgetPrivate") || Named(info, "QBackingStore") ||
            Named(info, "7QWidget6update"))
            return true;
        painter |= Named(info, "8QPainterC") || Named(info, "8QPainter5begin");
    }
    if (!painter) return false;
    for (; i < depth; ++i)
        if (dladdr(frames[i], &info) != 0 && Named(info, "QWidgetPrivate14sendPaintEvent")) return true;
    return false;
}

// Not inlined, so that its callers' frames are the ones the classification skips.
__attribute__((noinline)) void Count()
{
    if (!g_counting.load(std::memory_order_relaxed) || t_inHook) return;
    t_inHook = true;
    g_allThreads.fetch_add(1, std::memory_order_relaxed);
    if (t_ticking) {
        ++t_all;
        void* frames[kDepth];
        const int depth = backtrace(frames, kDepth);
        if (!ToolkitsOrAskedFor(frames, depth)) {
            if (g_sitesKept < kSites) {
                std::memcpy(g_sites[g_sitesKept], frames, sizeof frames);
                g_siteDepth[g_sitesKept++] = depth;
            }
            ++t_count;
        }
    }
    t_inHook = false;
}

}  // namespace

extern "C" {
void* malloc(std::size_t size)
{
    Count();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size)
{
    Count();
    return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size)
{
    Count();
    return __libc_realloc(block, size);
}
void* memalign(std::size_t alignment, std::size_t size)
{
    Count();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    Count();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** block, std::size_t alignment, std::size_t size)
{
    Count();
    *block = __libc_memalign(alignment, size);
    return *block != nullptr || size == 0 ? 0 : ENOMEM;
}
void free(void* block) { __libc_free(block); }
}

namespace {

// Timer events on the ticking thread for anything but the frame timer.
class OtherTimers : public QObject {
public:
    explicit OtherTimers(QTimer* frameTimer) : m_frameTimer(frameTimer) { qApp->installEventFilter(this); }
    ~OtherTimers() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Timer && object != m_frameTimer) ++count;
        return false;
    }

private:
    QTimer* m_frameTimer;
};

struct Counted {
    long ticking = 0, others = 0;
    int otherTimers = 0;
};

// Counts while the frame timer ticks the given number of times.
Counted CountOverTicks(CCaptureDlg& dlg, int ticks)
{
    QTimer* timer = dlg.m_hWnd->timers.at(CCaptureDlg::kFrameTimer).get();
    int ticked = 0;
    const auto connection = QObject::connect(timer, &QTimer::timeout, [&ticked] { ++ticked; });
    const OtherTimers otherTimers(timer);
    void* warm[2];
    backtrace(warm, 2);  // loads the unwinder before counting
    t_ticking = true;
    t_count = t_all = 0;
    g_allThreads = 0;
    g_sitesKept = 0;
    g_counting = true;
    const bool done = WaitUntil([&] { return ticked >= ticks; }, ticks * 200);
    g_counting = false;
    t_ticking = false;
    QObject::disconnect(connection);
    EXPECT_TRUE(done) << "the frame timer ticked " << ticked << " times";
    return {t_count, g_allThreads - t_all, otherTimers.count};
}

void PrintSites()
{
    for (int i = 0; i < g_sitesKept; ++i) {
        std::fprintf(stderr, "allocation %d on the ticking thread:\n", i + 1);
        backtrace_symbols_fd(g_sites[i], g_siteDepth[i], STDERR_FILENO);
    }
}

}  // namespace

TEST_F(PerFrame, NothingIsAllocatedPerTickOnceThePictureRuns)
{
    ASSERT_TRUE(kSlicesFromMalloc);
    constexpr int kTicks = 100;
    const struct {
        const char* name;
        int size, place;
        bool time;
    } cases[] = {{"default size", IDC_SIZE_DEFAULT, IDC_POSITION_DEFAULT, false},
                 {"5.0MP, enlarged, with the time", IDC_SIZE_5_0MP, IDC_POSITION_DEFAULT, true},
                 {"outside window", IDC_SIZE_DEFAULT, IDC_POSITION_OUTSIDE, false}};
    RunMainWindow([&](CCaptureDlg& dlg) {
        for (const auto& c : cases) {
            Click(dlg, c.size);
            Click(dlg, c.place);
            if (c.time != dlg.m_bShowTime) Click(dlg, IDC_SHOW_TIME);
            ASSERT_TRUE(WaitUntil([&] { return dlg.m_capture.m_grabberCB.m_nGrabBufSize > 0; })) << c.name;
            CountOverTicks(dlg, 20);  // the window settled, its caches filled
            const Counted counted = CountOverTicks(dlg, kTicks);
            std::fprintf(stderr, "%s: %ld allocations on the ticking thread and %ld on the others in %d ticks\n",
                         c.name, counted.ticking, counted.others, kTicks);
            // Anything done per frame would come to a hundred at least.
            EXPECT_LT(counted.ticking, kTicks / 10) << c.name;
            if (counted.ticking >= kTicks / 10) PrintSites();
            EXPECT_EQ(counted.otherTimers, 0) << c.name << ": no timer but the frame timer runs";
        }
    });
    EXPECT_TRUE(Messages().empty());
}

#else

TEST_F(PerFrame, NothingIsAllocatedPerTickOnceThePictureRuns) { GTEST_SKIP() << "the sanitizer owns malloc"; }

#endif

// At 5.0MP the panel is larger than the window that cuts it off: frames are converted only where
// it shows. The band at the picture's top is white across its whole width.
TEST_F(PerFrame, APictureLargerThanItsWindowIsDrawnOnlyWhereItShows)
{
    RunMainWindow([](CCaptureDlg& dlg) {
        Click(dlg, IDC_SIZE_5_0MP);
        const HWND panel = dlg.m_videoPanel.m_hWnd;
        const QRgb white = qRgb(255, 255, 255);
        ASSERT_TRUE(WaitUntil([&] { return panel->surface.pixel(4, 4) == white; })) << "frames arrive";
        QWidget* widget = WidgetOf(panel);
        QWidget* window = WidgetOf(dlg.m_hWnd);
        const int shownWidth = (QRect(widget->mapTo(window, QPoint()), widget->size()) & window->rect()).width();
        const int edge = shownWidth - panel->borderWidth;  // the first client column beyond the window
        ASSERT_LT(edge + 8, panel->surface.width());
        EXPECT_EQ(panel->surface.pixel(edge - 1, 4), white) << "the band up to the window's edge";
        EXPECT_NE(panel->surface.pixel(edge + 8, 4), white) << "nothing of the picture beyond it";
    });
    EXPECT_TRUE(Messages().empty());
}
