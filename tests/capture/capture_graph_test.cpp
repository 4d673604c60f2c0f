// The capture engine against the fake device registry, and for real through
// GStreamer with the virtual devices.
#include "capture/capture_graph.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/mfc/app.h"
#include "platform/mfc/controls.h"
#include "platform/mfc/dialog.h"
#include "platform/user32/resources.h"
#include "platform/testing/clock.h"
#include "platform/testing/fake_devices.h"
#include "platform/testing/modal_script.h"
#include "tests/support/avi_reader.h"
#include "tests/support/temp_folder.h"

namespace {

// Drives the capture engine through fake devices, scripted COM objects and, for the recordings,
// virtual devices, and checks list entries, message texts, return values and the engine's public
// state. The fixture gives a test a dialog with a combo box, a fresh engine and an initialised
// COM. A test installs a device list for a category, calls the engine, then compares what it left
// behind. Fake devices, message records, clock hooks and class registrations are shared by the
// whole process, so what a test replaces has to be put back before the next one runs.
constexpr UINT kListDialog = 9201;
constexpr int kList = 4001;
// The sorted style is deliberate: sorting would give First, Fourth, Third, so a list that reads
// First, Third, Fourth proves that the names were inserted by position.
constexpr DialogControlTemplate kControls[] = {
    {kList, ControlKind::ComboBox, nullptr, WS_CHILD | WS_VISIBLE | CBS_DROPDOWN | CBS_SORT, 0, 5, 5, 100, 80, 0}};
const DialogTemplate kTemplate = {kListDialog, "Lists", WS_POPUP | WS_CAPTION, 120, 40, "DejaVu Sans", 9, kControls, 1};
const DialogTemplate* const kTemplates[] = {&kTemplate};
const ResourceTable kTable = {kTemplates, 1, nullptr, 0, nullptr, 0};
// Built during static initialisation, so the template can be found by its number before a fixture
// calls Create. The tables it refers to are namespace constants and outlive every test.
const ResourceRegistration kRegistration(kTable);
CWinApp g_app("Engine test");

FakeDevice Named(const char* name)
{
    FakeDevice d;
    d.friendlyName = name;
    return d;
}
// The name is absent here, not empty. The lists leave such a device out, yet it still takes up a
// position when a device is fetched by number.
FakeDevice Unnamed()
{
    FakeDevice d;
    d.friendlyName.reset();
    return d;
}

// Reads the rows from index 0 upwards, so comparing the result checks the order as well as the
// names.
std::vector<std::string> Entries(CComboBox& combo)
{
    std::vector<std::string> entries;
    for (int i = 0; i < combo.GetCount(); ++i) {
        CString text;
        combo.GetLBText(i, text);
        entries.emplace_back(static_cast<LPCTSTR>(text));
    }
    return entries;
}

struct Fixture : ::testing::Test {
    void SetUp() override
    {
        BeginModalScript();
        dialog.Create(kListDialog);
        // The dialog owns this control; the pointer is good only from Create until DestroyWindow
        // in TearDown.
        combo = static_cast<CComboBox*>(dialog.GetDlgItem(kList));
        CoInitialize(nullptr);
    }
    // GoogleTest runs this also when a test body left early through a fatal assertion, so the
    // fakes and the sleep hook do not leak into the next test.
    void TearDown() override
    {
        CoUninitialize();
        dialog.DestroyWindow();
        ClearFakeDevices();
        FailDeviceEnumeratorCreation(false);
        EndModalScript();
        SetSleepFunction({});
    }
    // Texts in the order in which they were recorded since the last BeginModalScript. Tests with
    // several cases call that again to start from an empty record.
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> texts;
        for (const auto& r : ModalRecords()) texts.push_back(r.text);
        return texts;
    }
    CDialog dialog{kListDialog};
    CComboBox* combo = nullptr;
    CCaptureGraph graph;
};

using Lists = Fixture;
using Engine = Fixture;

}  // namespace

TEST_F(Lists, NamedDevicesInOrderAndPositionsCountEveryDevice)
{
    // It has a name and so gets listed; the failure shows only when the device is fetched.
    FakeDevice cannotBind = Named("Third");
    cannotBind.bindFails = true;
    InstallFakeDevices(CLSID_AudioInputDeviceCategory, {Named("First"), Unnamed(), cannotBind, Named("Fourth")});
    // An entry from before the fill. It ends up last because three names are inserted above it and
    // the list is not emptied first.
    combo->AddString("old");
    EXPECT_TRUE(graph.FillAudioDevices(combo->m_hWnd));
    EXPECT_EQ(Entries(*combo), (std::vector<std::string>{"First", "Third", "Fourth", "old"}))
        << "inserted from position 0, in enumeration order despite the sorted style";

    // Positions index all four devices, not the three rows: 1 is the unnamed device, which binds,
    // and 2 is the one that cannot. Positions 4 and -1 lie outside the list and give no filter and
    // no message.
    const struct {
        int position;
        bool bound;
        const char* message;
    } cases[] = {{0, true, nullptr}, {1, true, nullptr}, {2, false, "Failed to bind to object"},
                 {3, true, nullptr}, {4, false, nullptr}, {-1, false, nullptr}};
    for (const auto& c : cases) {
        BeginModalScript();
        // A non-null start value, so that a null afterwards proves the call cleared the output
        // itself. It must be overwritten in every case, or the Release below would go through a
        // bogus pointer.
        IBaseFilter* filter = reinterpret_cast<IBaseFilter*>(1);
        graph.GetAudioDevice(c.position, &filter);
        EXPECT_EQ(filter != nullptr, c.bound) << "position " << c.position;
        // A filter that was handed out carries a reference which the caller has to give back.
        if (filter != nullptr) filter->Release();
        EXPECT_EQ(Messages(), c.message != nullptr ? std::vector<std::string>{c.message} : std::vector<std::string>{})
            << "position " << c.position;
    }
    BeginModalScript();
    graph.GetAudioDevice(0, nullptr);
    EXPECT_EQ(Messages(), std::vector<std::string>{"GetCompressor received invalid pointer"});
}

TEST_F(Lists, NamesInEveryScriptArriveWhole)
{
    // In UTF-8 these characters take from one to four bytes: é takes two, 内 three and 🎤 four, the
    // last also needing two units in UTF-16. Cutting or converting byte by byte would damage at
    // least one of the names.
    const std::vector<std::string> names = {"内置音频 模拟立体声", "Caméra intégrée", "ウェブカメラ", "웹캠 마이크",
                                            "Микрофон", "🎤 USB"};
    std::vector<FakeDevice> devices;
    for (const std::string& name : names) devices.push_back(Named(name.c_str()));
    InstallFakeDevices(CLSID_AudioInputDeviceCategory, devices);
    EXPECT_TRUE(graph.FillAudioDevices(combo->m_hWnd));
    EXPECT_EQ(Entries(*combo), names);
}

TEST_F(Lists, FailuresAndEmptyCategories)
{
    // An empty category is no error: the fill returns false like a failing one but records no
    // message.
    InstallFakeDevices(CLSID_AudioCompressorCategory, {});
    EXPECT_FALSE(graph.FillAudioCompressors(combo->m_hWnd)) << "empty: the caller shows None";
    EXPECT_EQ(combo->GetCount(), 0);
    EXPECT_TRUE(Messages().empty());

    // Two levels fail in turn, first the enumerator of one category, then the system enumerator
    // needed to reach a category at all. The first switch is turned off again so that the later
    // messages come from the second alone.
    FailClassEnumerator(CLSID_AudioInputDeviceCategory, true);
    EXPECT_FALSE(graph.FillAudioDevices(combo->m_hWnd));
    FailClassEnumerator(CLSID_AudioInputDeviceCategory, false);
    FailDeviceEnumeratorCreation(true);
    graph.FillVideoCompressors(combo->m_hWnd);
    IBaseFilter* filter = nullptr;
    graph.GetVideoCompressor(0, &filter);
    EXPECT_EQ(filter, nullptr);
    // One message from the failing category and one each from the fill and the fetch without a
    // system enumerator.
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Failed to create class enumerator", "Failed to create system enumerator",
                                                    "Failed to create system enumerator"}));
}

TEST_F(Engine, StartFailsOnDevicesItCannotUse)
{
    // The two capability cases differ from a usable camera in one thing each: 127 bytes with RGB24
    // on offer, then 128 bytes without it.
    const auto withCaps = [](int size, bool rgb) {
        FakeDevice d = Named("Camera");
        d.capabilitySize = size;
        d.offersRgb24 = rgb;
        return d;
    };
    FakeDevice cannotBind = Named("Broken");
    cannotBind.bindFails = true;
    // The second case shows that the engine settles on the first named device: when that cannot
    // bind, the start fails although Good follows it. The only start that succeeds stands last, so
    // the width of 0 expected of the failures is still the engine's first value.
    const struct {
        const char* what;
        std::vector<FakeDevice> devices;
        bool starts;
    } cases[] = {
        {"no device", {}, false},
        {"first named device cannot bind", {Unnamed(), cannotBind, Named("Good")}, false},
        {"capabilities of 127 bytes", {withCaps(127, true)}, false},
        {"no RGB24 capability", {withCaps(128, false)}, false},
        {"unnamed devices are passed over", {Unnamed(), Named("Good")}, true},
    };
    for (const auto& c : cases) {
        InstallFakeDevices(CLSID_VideoInputDeviceCategory, c.devices);
        EXPECT_EQ(graph.StartPreview(320, 240), c.starts) << c.what;
        EXPECT_EQ(graph.m_bComInitialized, c.starts) << c.what;
        EXPECT_EQ(graph.m_nCapWidth, c.starts ? 320 : 0) << c.what;
        // Stopping has to work after a failed start and a second time in a row, since both happen
        // here for each case.
        graph.StopGraph();
        graph.StopGraph();
        EXPECT_EQ(graph.m_pGraph, nullptr);
    }
}

TEST_F(Engine, RefusedSizeStillStartsWithTheDevicesOwnFrames)
{
    FakeDevice stubborn = Named("Stubborn");
    // The device keeps its own 160 by 120 frames whatever size is asked for, and the start goes on
    // regardless.
    stubborn.refusesSize = true;
    stubborn.nativeWidth = 160;
    stubborn.nativeHeight = 120;
    InstallFakeDevices(CLSID_VideoInputDeviceCategory, {stubborn});
    ASSERT_TRUE(graph.StartPreview(640, 480));
    // This stays the requested width, so it does not tell how large the arriving frames are.
    EXPECT_EQ(graph.m_nCapWidth, 640);
    graph.WaitForFrame();
    EXPECT_FALSE(graph.m_bDeviceLost);
    // 160 * 120 * 3 is 57600 bytes, against 921600 for the requested size. Code that reads the
    // frame has to take its length from the grabber.
    EXPECT_EQ(graph.m_grabberCB.m_nGrabBufSize, 160 * 120 * 3);
}

TEST_F(Engine, WaitWithoutFramesGivesUpAt1502MillisecondsOfTheTickClock)
{
    // The test's clock moves only when the wait sleeps, by at most `step`; a wait timed by any
    // other clock would sleep far more often, or give up elsewhere.
    const struct {
        DWORD start, step;
        // Each sleep asks for the whole time left. With steps of 500 the wait asks for 1502, 1002,
        // 502 and then 2, which is where the clock reaches 1502. The start at 0xFFFFFE00 is 512
        // ticks before the counter wraps, so the first step of 700 lands on 188 and elapsed time
        // must be an unsigned difference.
        std::vector<DWORD> sleeps;
    } cases[] = {{1000, 5000, {1502}},
                 {1000, 500, {1502, 1002, 502, 2}},
                 {0xFFFFFE00u, 700, {1502, 802, 102}},
                 {7, 1, {}}};
    for (const auto& c : cases) {
        DWORD now = c.start;
        std::vector<DWORD> sleeps;
        // The engine was never started, so no frame can come and only this clock can end the wait.
        SetTickClock([&] { return now; });
        SetSleepFunction([&](DWORD ms) {
            sleeps.push_back(ms);
            now += std::min(ms, c.step);
        });
        // A wait that gives up sets this flag, so it is cleared to make sure the check below sees
        // the result of this round.
        graph.m_bDeviceLost = false;
        graph.WaitForFrame();
        // Both hooks refer to locals of this round and have to go before those do.
        SetSleepFunction({});
        SetTickClock({});
        EXPECT_EQ(now - c.start, 1502u) << "step " << c.step;
        // With steps of 1 the list would hold 1502 entries counting down, so only its length is
        // compared.
        if (c.step > 1) EXPECT_EQ(sleeps, c.sleeps) << "step " << c.step;
        else EXPECT_EQ(sleeps.size(), 1502u);
        EXPECT_TRUE(graph.m_bDeviceLost);
        // Giving up also withdraws the request; otherwise a late frame would be copied with nobody
        // waiting for it.
        EXPECT_FALSE(graph.m_grabberCB.m_bFrameWanted.load());
    }
}

TEST_F(Engine, AFrameArrivingAtAnyMomentOfTheWaitEndsItAtOnce)
{
    // A wake lost between the request and the copy would hold the wait to its 1.5 s deadline.
    using Clock = std::chrono::steady_clock;
    std::vector<BYTE> frame(32 * 24 * 3, 5);
    // Short delays aim at the moment between posting the request and falling asleep, long ones at
    // a sleeping waiter. All stay below the deadline of about 1.5 s, so a lost device always means
    // a missed wake.
    for (const int delayMs : {0, 1, 3, 20, 150, 700}) {
        std::atomic<Clock::rep> copied{0};
        std::thread producer([&] {
            while (!graph.m_grabberCB.m_bFrameWanted.load()) std::this_thread::yield();
            // The delay counts from when the request is seen, not from when the thread starts, so
            // a slow thread start does not shift it.
            const auto seen = Clock::now();
            while (Clock::now() - seen < std::chrono::milliseconds(delayMs)) std::this_thread::yield();
            graph.m_grabberCB.BufferCB(0, frame.data(), static_cast<long>(frame.size()));
            copied = Clock::now().time_since_epoch().count();
        });
        graph.WaitForFrame();
        const auto returned = Clock::now();
        // The wait may return before the producer has stored its time stamp, so the thread is
        // joined before the stamp is read. In that case the lateness comes out negative, which
        // passes too.
        producer.join();
        EXPECT_FALSE(graph.m_bDeviceLost) << delayMs << " ms";
        EXPECT_EQ(graph.m_grabberCB.m_nFrameLength, static_cast<int>(frame.size()));
        const auto late = returned - Clock::time_point(Clock::duration(copied.load()));
        // The limit allows for a busy machine but still catches a lost wake: after 700 ms the
        // deadline would be some 800 ms away.
        EXPECT_LT(late, std::chrono::milliseconds(250)) << "a frame after " << delayMs << " ms";
    }
}

TEST(GrabberCallback, CopiesOnlyWantedFramesAndGrowsOnly)
{
    CGrabberCB cb;
    std::vector<BYTE> big(300, 7), small(100, 9);
    // The null check comes before the look at the request, so a null buffer is an error even when
    // no frame is wanted.
    EXPECT_EQ(cb.BufferCB(0, nullptr, 10), E_POINTER);
    EXPECT_EQ(cb.BufferCB(0, big.data(), 300), S_OK);
    EXPECT_EQ(cb.m_pGrabBuf, nullptr) << "not wanted: dropped";

    // One request buys one copy: a successful copy clears the flag, so it is set again before each
    // further frame.
    cb.m_bFrameWanted = true;
    EXPECT_EQ(cb.BufferCB(0, nullptr, 10), E_POINTER);
    EXPECT_TRUE(cb.m_bFrameWanted.load()) << "the request stays open";
    EXPECT_EQ(cb.BufferCB(0, small.data(), 100), S_OK);
    EXPECT_EQ(cb.m_nGrabBufSize, 100);
    EXPECT_FALSE(cb.m_bFrameWanted.load());

    cb.m_bFrameWanted = true;
    EXPECT_EQ(cb.BufferCB(0, big.data(), 300), S_OK);
    EXPECT_EQ(cb.m_nGrabBufSize, 300) << "replaced by one of exactly the longer length";
    EXPECT_EQ(cb.m_nFrameLength, 300);
    cb.m_bFrameWanted = true;
    EXPECT_EQ(cb.BufferCB(0, small.data(), 100), S_OK);
    EXPECT_EQ(cb.m_nGrabBufSize, 300) << "a shorter frame keeps the capacity";
    EXPECT_EQ(cb.m_nFrameLength, 100) << "but is read at its own length";
    EXPECT_EQ(cb.m_pGrabBuf[0], 9);
    // Left over from the 300 byte frame. Whoever reads the buffer must stop at m_nFrameLength, not
    // at m_nGrabBufSize.
    EXPECT_EQ(cb.m_pGrabBuf[150], 7);
    // The test releases the buffer with free, so the callback has to allocate it from the malloc
    // family.
    std::free(cb.m_pGrabBuf);

    void* out = nullptr;
    EXPECT_EQ(cb.QueryInterface(IID_ISampleGrabberCB, &out), S_OK);
    EXPECT_EQ(out, static_cast<ISampleGrabberCB*>(&cb));
    EXPECT_EQ(cb.QueryInterface(IID_IBaseFilter, &out), E_NOINTERFACE);
    EXPECT_EQ(cb.QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    // The object lives on the stack, so bringing the count down must not delete it.
    EXPECT_EQ(cb.AddRef(), 2u);
    EXPECT_EQ(cb.Release(), 1u);
}

namespace dshow {
// The layer's own graph manager, put back after a test replaced it.
HRESULT CreateFilterGraph(REFIID riid, void** ppv);
}  // namespace dshow

// Each start balances its CoInitialize, also when its graph manager cannot be made.
TEST_F(Engine, EveryStartGivesBackItsComInitialisation)
{
    InstallFakeDevices(CLSID_VideoInputDeviceCategory, {Named("Camera")});
    const auto preview = [](CCaptureGraph& g) { return g.StartPreview(320, 240); };
    const auto record = [](CCaptureGraph& g) { return g.StartRecording(0, 320, 240, 0, 0, -1, false, false, ""); };
    const struct {
        const char* what;
        bool graphManagerFails;
        std::function<bool(CCaptureGraph&)> start;
    } cases[] = {
        {"preview without a graph manager", true, preview},
        {"recording without a graph manager", true, record},
        {"preview that ran", false, preview},
        {"recording that failed later on", false, record},
    };
    // CoInitialize answers S_OK only for the first initialisation on a thread and S_FALSE for a
    // nested one. With the fixture's still in place the check below could never see S_OK.
    CoUninitialize();  // the fixture's
    for (const auto& c : cases) {
        if (c.graphManagerFails) RegisterComClass(CLSID_FilterGraph, [](REFIID, void**) { return E_OUTOFMEMORY; });
        c.start(graph);
        // The registration is process-wide, so the working factory is put back at once, before the
        // next case or test needs a graph manager.
        RegisterComClass(CLSID_FilterGraph, dshow::CreateFilterGraph);
        graph.StopGraph();
        EXPECT_EQ(CoInitialize(nullptr), S_OK) << c.what << ": nothing is left initialised";
        // Undoes the probe itself, or the next case would find COM already initialised.
        CoUninitialize();
    }
    // Gives TearDown the initialisation that its CoUninitialize expects.
    CoInitialize(nullptr);
}

namespace {

// A capture pin whose capabilities answer as the test says.
struct ScriptedStreamConfig : IAMStreamConfig {
    // The result and the format are set separately, so a failing answer can still carry a media
    // type that has to be freed.
    struct Answer {
        HRESULT hr;
        bool rgb24;
    };
    std::vector<Answer> answers;
    int released = 0;    // media types whose pUnk was given back
    int formatsSet = 0;

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The object lives on the test's stack and its lifetime is not counted, so these return a
    // constant.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT SetFormat(AM_MEDIA_TYPE*) override
    {
        ++formatsSet;
        return S_OK;
    }
    HRESULT GetNumberOfCapabilities(int* count, int* size) override
    {
        *count = static_cast<int>(answers.size());
        *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
        return S_OK;
    }
    // Hands out the media type whatever the result is. Both the structure and its format block
    // come from CoTaskMemAlloc, because the receiver frees them with CoTaskMemFree. The capability
    // bytes are left unwritten.
    HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** ppmt, BYTE*) override
    {
        auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
        *mt = {};
        mt->majortype = MEDIATYPE_Video;
        mt->subtype = answers[static_cast<size_t>(index)].rgb24 ? MEDIASUBTYPE_RGB24 : GUID{};
        mt->formattype = FORMAT_VideoInfo;
        mt->cbFormat = sizeof(VIDEOINFOHEADER);
        mt->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
        *reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat) = {};
        reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat)->bmiHeader.biBitCount = 24;
        // Freeing a media type properly releases its pUnk, which makes each release countable
        // here.
        mt->pUnk = &m_tracker;
        *ppmt = mt;
        return answers[static_cast<size_t>(index)].hr;
    }

private:
    struct Tracker : IUnknown {
        explicit Tracker(int& count) : released(count) {}
        HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return static_cast<ULONG>(++released); }
        // Refers to the counter of the enclosing object. A copied config would go on counting in
        // the original, so pass it by reference.
        int& released;
    } m_tracker{released};
};

struct ScriptedBuilder : ICaptureGraphBuilder2 {
    explicit ScriptedBuilder(ScriptedStreamConfig& config) : m_config(config) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT SetFiltergraph(IGraphBuilder*) override { return S_OK; }
    HRESULT SetOutputFileName(const GUID*, LPCOLESTR, IBaseFilter**, IFileSinkFilter**) override { return E_NOTIMPL; }
    // Returns the same pin for any request. The cast picks the interface's own address before it
    // turns into a void pointer, which the caller casts straight back.
    HRESULT FindInterface(const GUID*, const GUID*, IBaseFilter*, REFIID, void** ppint) override
    {
        *ppint = static_cast<IAMStreamConfig*>(&m_config);
        return S_OK;
    }
    HRESULT RenderStream(const GUID*, const GUID*, IUnknown*, IBaseFilter*, IBaseFilter*) override { return E_NOTIMPL; }

private:
    ScriptedStreamConfig& m_config;
};

}  // namespace

// Every media type the capabilities hand back is freed, also one that comes
// with a failing answer; only a successful RGB24 one is used.
TEST(SetCaptureFormat, FreesEveryMediaTypeItIsGiven)
{
    const struct {
        const char* what;
        std::vector<ScriptedStreamConfig::Answer> answers;
        bool matched;
        // The last case offers three types but frees two: the search stops at the first usable one
        // and never asks for the third.
        int freed;
    } cases[] = {
        {"a failing answer, then RGB24", {{E_FAIL, true}, {S_OK, true}}, true, 2},
        {"only failing answers", {{E_FAIL, true}, {E_OUTOFMEMORY, false}}, false, 2},
        {"another format, then RGB24, then more", {{S_OK, false}, {S_OK, true}, {S_OK, true}}, true, 2},
    };
    for (const auto& c : cases) {
        ScriptedStreamConfig config;
        config.answers = c.answers;
        ScriptedBuilder builder(config);
        EXPECT_EQ(SetCaptureFormat(&builder, nullptr, 320, 240), c.matched) << c.what;
        EXPECT_EQ(config.formatsSet, c.matched ? 1 : 0) << c.what;
        EXPECT_EQ(config.released, c.freed) << c.what;
    }
}

namespace {

// Records for a while through the engine with the virtual devices.
struct RecordingRun {
    // The test cases fill this structure by position, so the order of the fields matters; fields
    // left out keep these defaults.
    int videoCompressor = 0;
    bool soundOn = false;
    bool useAudioCompressor = true;
    int audioCompressor = 0;
    double seconds = 2.0;
};

// Returns with the recording still running, so the caller can look at the engine's state before
// StopGraph resets it and finishes the file. The last wait may overrun the time asked for.
bool RecordWithEngine(CCaptureGraph& graph, const std::string& path, const RecordingRun& run)
{
    if (!graph.StartRecording(run.videoCompressor, 320, 240, run.audioCompressor, 0, 1, run.soundOn,
                              run.useAudioCompressor, path.c_str()))
        return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(run.seconds);
    while (std::chrono::steady_clock::now() < until) graph.WaitForFrame();
    return true;
}

}  // namespace

TEST_F(Engine, RecordsPlayableFilesWithAndWithoutSound)
{
    setenv("CAPTURE_VIRTUAL_DEVICES", "camera,microphone", 1);
    TempFolder folder;
    const struct {
        const char* what;
        RecordingRun run;
        std::size_t streams;
    } cases[] = {{"Motion JPEG, no sound", {0, false}, 1},
                 {"second compressor, uncompressed sound", {1, true, false}, 2},
                 {"Motion JPEG, first audio compressor", {0, true, true, 0}, 2}};
    for (const auto& c : cases) {
        // The cases reuse one path, so each recording has to replace the file before it.
        const std::string path = folder.File("take.avi");
        ASSERT_TRUE(RecordWithEngine(graph, path, c.run)) << c.what;
        EXPECT_FALSE(graph.m_bAudioFallback) << c.what;
        graph.StopGraph();
        const AviInfo avi = ReadAvi(path);
        ASSERT_TRUE(avi.valid) << c.what;
        ASSERT_EQ(avi.streams.size(), c.streams) << c.what;
        EXPECT_EQ(avi.streams[0].type, "vids");
        EXPECT_EQ(avi.streams[0].width, 320);
        EXPECT_EQ(avi.streams[0].height, 240);
        if (c.streams == 2) {
            EXPECT_EQ(avi.streams[1].type, "auds");
        }
        EXPECT_TRUE(avi.hasIndex) << c.what;
        // Two seconds at 30 frames make 60, so the bounds allow a third of that up to double.
        EXPECT_GE(avi.totalFrames, 20u) << c.what << ": 2 s at 30 frames a second, less the start";
        EXPECT_LE(avi.totalFrames, 120u) << c.what << ": the drain at the end adds a little on a loaded machine";
    }
}

TEST_F(Engine, RecordingStartFailuresAndTheSoundFallBack)
{
    setenv("CAPTURE_VIRTUAL_DEVICES", "camera,microphone", 1);
    TempFolder folder;
    EXPECT_FALSE(graph.StartRecording(0, 320, 240, 0, 0, 1, false, false, ""));
    EXPECT_FALSE(graph.m_bComInitialized);
    // -1 selects no video compressor. The start has to fail without leaving even an empty file
    // behind.
    EXPECT_FALSE(graph.StartRecording(-1, 320, 240, 0, 0, 1, false, false, folder.File("none.avi").c_str()));
    EXPECT_EQ(folder.EntryCount(), 0u) << "no file from a start that failed";
    EXPECT_FALSE(graph.m_bComInitialized);

    FakeDevice refusing = Named("Refusing audio compressor");
    refusing.refusesInput = true;
    InstallFakeDevices(CLSID_AudioCompressorCategory, {refusing});
    const std::string path = folder.File("fallback.avi");
    // The defaults ask for audio compressor 0, which is the refusing one just installed.
    RecordingRun run;
    run.soundOn = true;
    run.seconds = 1.0;
    ASSERT_TRUE(RecordWithEngine(graph, path, run));
    // Checked before the stop, which clears the flag again.
    EXPECT_TRUE(graph.m_bAudioFallback) << "the sound went uncompressed";
    graph.StopGraph();
    EXPECT_FALSE(graph.m_bAudioFallback);
    const AviInfo avi = ReadAvi(path);
    // Two streams show that the sound was kept in another form and not dropped.
    ASSERT_EQ(avi.streams.size(), 2u);
    EXPECT_EQ(avi.streams[1].type, "auds");
}
