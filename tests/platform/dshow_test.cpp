// DirectShow on GStreamer, driven through the calls the capture engine makes:
// real pipelines with the virtual devices and the fakes.
#include "platform/dshow/dshow.h"
#include "platform/dshow/device_registry.h"

#include <fcntl.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/testing/fake_devices.h"
#include "tests/support/temp_folder.h"

// Sanitizer builds: this compiler's runtime guesses the bounds of a dynamic
// thread-local block (those of the plugins GStreamer loads) from an old glibc
// layout; about one block in 256 lands where the guess reads garbage, and the
// leak checker then crashes at exit (google/sanitizers#1322). Not recording
// those blocks only leaves them unscanned for roots.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

namespace {

using namespace std::chrono_literals;

// Holds one reference.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(const Ref&) = delete;
    // Deleting copy assignment also leaves no move assignment, so a reference is passed on by
    // construction or, as NthPin does, by swapping `p`.
    Ref& operator=(const Ref&) = delete;
    // The source is left null, so its destructor releases nothing and the one reference changes
    // hands without AddRef.
    Ref(Ref&& other) noexcept : p(std::exchange(other.p, nullptr)) {}
    ~Ref() { reset(); }
    // Releasing and nulling together make a second call, or the destructor after it, do nothing.
    void reset()
    {
        if (p != nullptr) p->Release();
        p = nullptr;
    }
    // For COM out-parameters, which overwrite the pointer without releasing the old one. Releasing
    // first lets a loop pass the same Ref to Next again and again without leaking the previous
    // item.
    T** put()
    {
        reset();
        return &p;
    }
    // The cast drops the type, so the interface ID passed beside it must be the one of T; the
    // compiler cannot check this.
    void** putVoid() { return reinterpret_cast<void**>(put()); }
    T* operator->() const { return p; }
    T* get() const { return p; }
    explicit operator bool() const { return p != nullptr; }
    // Public because NthPin swaps it and the reference count test takes the bare pointer.
    T* p = nullptr;
};

// Converts in two calls, the first for the size. The length -1 makes that size include the
// terminator: "Cam" gives 4, and the text is cut back to 3. A failed conversion gives size 0; the
// buffer then still has one byte and the result is the empty string.
std::string Narrow(const WCHAR* wide)
{
    const int size = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(std::max(size, 1)), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide, -1, text.data(), size, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(std::max(size - 1, 0)));
    return text;
}

// The counterpart of Narrow for names handed to the graph. The size again counts the terminator,
// so it is cut off here, and callers get one back from c_str().
std::u16string Wide(const std::string& text)
{
    const int size = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::u16string wide(static_cast<std::size_t>(size), u'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), size);
    wide.resize(static_cast<std::size_t>(size - 1));
    return wide;
}

// An empty category answers S_FALSE, which is a success code, and leaves `monikers` null. Callers
// must therefore compare with S_OK before using the enumerator; SUCCEEDED is not enough.
HRESULT Enumerate(REFCLSID category, Ref<IEnumMoniker>& monikers)
{
    Ref<ICreateDevEnum> devices;
    const HRESULT hr =
        CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum, devices.putVoid());
    if (FAILED(hr)) return hr;
    return devices->CreateClassEnumerator(category, monikers.put(), 0);
}

// The friendly names of a category, as the engine reads them ("" for none).
std::vector<std::string> Names(REFCLSID category)
{
    std::vector<std::string> names;
    Ref<IEnumMoniker> monikers;
    // An error and an empty category both end as an empty list here; tests that must tell them
    // apart call Enumerate themselves.
    if (Enumerate(category, monikers) != S_OK) return names;
    Ref<IMoniker> moniker;
    // The count pointer may be null because a single item is asked for; S_OK then means that one
    // item came.
    while (monikers->Next(1, moniker.put(), nullptr) == S_OK) {
        Ref<IPropertyBag> bag;
        EXPECT_EQ(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.putVoid()), S_OK);
        VARIANT name;
        VariantInit(&name);
        // The type asked for is set before Read, which fills in a string that VariantClear frees
        // below.
        name.vt = VT_BSTR;
        // A device without a readable name still gets an entry. This keeps positions in the list
        // equal to the indexes that Bind counts.
        names.push_back(bag->Read(u"FriendlyName", &name, nullptr) == S_OK ? Narrow(name.bstrVal) : "");
        VariantClear(&name);
    }
    return names;
}

// Binds the device at a position in the list Names returns. `index` must be 0 or more: the loop
// fetches index + 1 monikers, each replacing the one before, and the last is bound. A position
// past the end gives E_FAIL. The category is enumerated anew on each call, so the position holds
// only while the list stays the same.
HRESULT Bind(REFCLSID category, int index, Ref<IBaseFilter>& filter)
{
    Ref<IEnumMoniker> monikers;
    if (Enumerate(category, monikers) != S_OK) return E_FAIL;
    Ref<IMoniker> moniker;
    for (int i = 0; i <= index; ++i)
        if (monikers->Next(1, moniker.put(), nullptr) != S_OK) return E_FAIL;
    return moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.putVoid());
}

// Finds a pin by its place among the pins of one direction, counted from 0. The result is empty
// when the filter has fewer such pins, which the tests also use to show that a pin does not exist.
Ref<IPin> NthPin(IBaseFilter* filter, PIN_DIRECTION direction, int n)
{
    Ref<IPin> found;
    Ref<IEnumPins> pins;
    if (filter->EnumPins(pins.put()) != S_OK) return found;
    Ref<IPin> pin;
    while (pins->Next(1, pin.put(), nullptr) == S_OK) {
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        // The count goes down only for pins of the right direction, since && skips the second half
        // for the others. For n = 1 the first match makes it 0 and the second match is taken.
        if (d == direction && n-- == 0) {
            // The swap moves the enumerator's reference into the result; `pin` is left null and
            // releases nothing on return.
            std::swap(found.p, pin.p);
            break;
        }
    }
    return found;
}

// Frees a media type that GetStreamCaps allocated: the format block and the held object first, as
// their pointers live in the structure that goes last. It must not be given one on the stack, like
// the one in Graph::Build.
void DeleteMediaType(AM_MEDIA_TYPE* mt)
{
    if (mt == nullptr) return;
    CoTaskMemFree(mt->pbFormat);
    if (mt->pUnk != nullptr) mt->pUnk->Release();
    CoTaskMemFree(mt);
}

// A view into the format block, not a copy. It holds good only for FORMAT_VideoInfo types and only
// until DeleteMediaType is called on them.
const VIDEOINFOHEADER* VideoInfo(const AM_MEDIA_TYPE* mt) { return reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat); }

// The engine's SetCaptureFormat: the first RGB24 capability, resized, set.
HRESULT SetCaptureSize(ICaptureGraphBuilder2* builder, IBaseFilter* source, int width, int height)
{
    Ref<IAMStreamConfig> config;
    // The capture category and the video type select the output pin whose formats are to be set.
    HRESULT hr = builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source, IID_IAMStreamConfig,
                                        config.putVoid());
    if (FAILED(hr)) return hr;
    int count = 0, size = 0;
    hr = config->GetNumberOfCapabilities(&count, &size);
    // The capabilities are written into a structure on the stack, so a source that reports another
    // size is refused before GetStreamCaps can write past its end.
    if (FAILED(hr) || size != sizeof(VIDEO_STREAM_CONFIG_CAPS)) return E_FAIL;
    for (int i = 0; i < count; ++i) {
        AM_MEDIA_TYPE* mt = nullptr;
        VIDEO_STREAM_CONFIG_CAPS scc;
        // Anything but S_OK, S_FALSE included, means no media type was handed out, so there is
        // nothing to free before going on.
        if (config->GetStreamCaps(i, &mt, reinterpret_cast<BYTE*>(&scc)) != S_OK) continue;
        // The format type is checked along with the subtype because the cast below relies on the
        // block being a VIDEOINFOHEADER.
        if (mt->subtype == MEDIASUBTYPE_RGB24 && mt->formattype == FORMAT_VideoInfo) {
            auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat);
            vih->bmiHeader.biWidth = width;
            vih->bmiHeader.biHeight = height;
            // A negative height asks for top-down rows, but the size in bytes must be positive:
            // 320 x -240 gives 230400. The widths the tests use are multiples of 4, so their
            // 24-bit rows need no padding.
            vih->bmiHeader.biSizeImage = static_cast<DWORD>(width * std::abs(height) * 3);
            // Set before the type is freed. The rest of the capability, its frame time among it,
            // goes back as the source offered it.
            hr = config->SetFormat(mt);
            DeleteMediaType(mt);
            return hr;
        }
        DeleteMediaType(mt);
    }
    return E_FAIL;
}

// The frame callback: keeps counts, lengths and the latest frame.
class Frames : public ISampleGrabberCB {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_ISampleGrabberCB) {
            *ppv = static_cast<ISampleGrabberCB*>(this);
            // No reference is counted here, as the counts below are constants.
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Constant counts: the object is a member of Graph and must never delete itself, whatever the
    // grabber does with its references.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // Not used: Graph::Build registers the callback with mode 1, which selects BufferCB.
    HRESULT SampleCB(double, IMediaSample*) override { return E_NOTIMPL; }
    // Called by the grabber while the graph runs and the test thread reads the same fields, hence
    // the lock. The frame is copied, so nothing here points into the grabber's buffer after the
    // return.
    HRESULT BufferCB(double time, BYTE* buffer, long length) override
    {
        const std::lock_guard<std::mutex> guard(lock);
        ++count;
        lengths.push_back(length);
        times.push_back(time);
        last.assign(buffer, buffer + length);
        arrived.notify_all();
        return S_OK;
    }
    int Count()
    {
        const std::lock_guard<std::mutex> guard(lock);
        return count;
    }
    // `frames` is the total since the object was made, not a number of further frames. A test that
    // wants a fresh one asks for Count() + 1. Returns false when the limit passes first.
    bool WaitFor(int frames, std::chrono::milliseconds limit = 5000ms)
    {
        std::unique_lock<std::mutex> guard(lock);
        return arrived.wait_for(guard, limit, [&] { return count >= frames; });
    }
    // Waits till no frame has come for `quiet`: a slow build's frames come late.
    int WaitForQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit = 15000ms)
    {
        std::unique_lock<std::mutex> guard(lock);
        const auto end = std::chrono::steady_clock::now() + limit;
        // Starting from -1, which no count equals, forces at least one round. Each round notes the
        // count and waits up to `quiet` for it to change; a round without change ends the loop.
        // The limit is looked at between rounds, so the whole can run over it by up to one
        // `quiet`.
        for (int seen = -1; seen != count && std::chrono::steady_clock::now() < end;) {
            seen = count;
            arrived.wait_for(guard, quiet, [&] { return count != seen; });
        }
        return count;
    }
    // Returns a copy, so the caller can examine the frame while newer ones arrive.
    std::vector<BYTE> Last()
    {
        const std::lock_guard<std::mutex> guard(lock);
        return last;
    }

    // Guards the fields below. Tests that read them directly either take it or have released the
    // graph before, after which no callback comes.
    std::mutex lock;
    std::condition_variable arrived;
    int count = 0;
    std::vector<long> lengths;
    std::vector<double> times;
    std::vector<BYTE> last;
};

class DirectShow : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitialize(nullptr);
        // Set before each test, overwriting what the test before may have left: several change or
        // unset it in their bodies.
        setenv("CAPTURE_VIRTUAL_DEVICES", "camera,microphone", 1);
    }
    void TearDown() override
    {
        // The fakes are registered for the whole process, so without this the next test would find
        // them in place of its own devices.
        ClearFakeDevices();
        CoUninitialize();
    }
};

// A graph built as the engine builds it: source, Sample Grabber with an RGB24
// callback, and either a Null Renderer (preview) or an AVI file (recording).
struct Graph {
    Frames frames;  // first: it outlives the grabber that calls it
    // Members are destroyed in reverse order, so the destructor drops the filters before the
    // builder and the graph, the same order as Release, and `frames` after them all.
    Ref<IGraphBuilder> graph;
    Ref<ICaptureGraphBuilder2> builder;
    Ref<IBaseFilter> source;
    Ref<IBaseFilter> grabber;
    Ref<IBaseFilter> renderer;

    // Makes the graph with the source and the grabber added but not connected. BuildPreview and
    // Record go on from here, each with its own links. The first failure is returned and what was
    // made so far stays in the members.
    HRESULT Build(int sourceIndex = 0)
    {
        HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                      graph.putVoid());
        if (FAILED(hr)) return hr;
        hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                              builder.putVoid());
        if (FAILED(hr)) return hr;
        // The builder must know the graph before it is asked for RenderStream or
        // SetOutputFileName. A graph can be given to it only once.
        if (FAILED(hr = builder->SetFiltergraph(graph.get()))) return hr;
        if (FAILED(hr = Bind(CLSID_VideoInputDeviceCategory, sourceIndex, source))) return hr;
        if (FAILED(hr = graph->AddFilter(source.get(), u"Video Capture"))) return hr;
        hr = CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, grabber.putVoid());
        if (FAILED(hr)) return hr;
        if (FAILED(hr = graph->AddFilter(grabber.get(), u"Sample Grabber"))) return hr;
        Ref<ISampleGrabber> sg;
        if (FAILED(hr = grabber->QueryInterface(IID_ISampleGrabber, sg.putVoid()))) return hr;
        // Only the kind of picture is fixed, the rest stays zero: the size comes later from
        // SetCaptureSize on the source, and the grabber must not restrict it.
        AM_MEDIA_TYPE mt{};
        mt.majortype = MEDIATYPE_Video;
        mt.subtype = MEDIASUBTYPE_RGB24;
        if (FAILED(hr = sg->SetMediaType(&mt))) return hr;
        // One-shot mode would end the stream after the first frame, while the tests count many.
        if (FAILED(hr = sg->SetOneShot(FALSE))) return hr;
        // The grabber need not keep a frame of its own, as Frames copies each one it is handed.
        if (FAILED(hr = sg->SetBufferSamples(FALSE))) return hr;
        // Mode 1 selects BufferCB. The grabber gets a bare pointer to a member, so this Graph must
        // stay where it is while the grabber lives.
        return sg->SetCallback(&frames, 1);
    }

    HRESULT BuildPreview(int width, int height, int sourceIndex = 0)
    {
        HRESULT hr = Build(sourceIndex);
        if (FAILED(hr)) return hr;
        hr = CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, renderer.putVoid());
        if (FAILED(hr)) return hr;
        if (FAILED(hr = graph->AddFilter(renderer.get(), u"Null Renderer"))) return hr;
        // The size is set while the source is still unconnected, so that the connection made by
        // RenderStream is agreed with it.
        if (FAILED(hr = SetCaptureSize(builder.get(), source.get(), width, height))) return hr;
        // Links the source's capture pin through the grabber to the renderer in one call. Record
        // instead makes the video links one by one with Connect.
        return builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source.get(), grabber.get(),
                                     renderer.get());
    }

    // Run may answer S_FALSE while the graph is still on its way to running, which is why callers
    // test SUCCEEDED and not S_OK.
    HRESULT Run()
    {
        Ref<IMediaControl> control;
        const HRESULT hr = graph->QueryInterface(IID_IMediaControl, control.putVoid());
        return FAILED(hr) ? hr : control->Run();
    }

    // Releases everything; the graph goes last, as it holds the filters.
    void Release()
    {
        // `frames` is left alone, so counts and frames can still be read after this, and no new
        // ones come in between.
        renderer.reset();
        grabber.reset();
        source.reset();
        builder.reset();
        graph.reset();
    }
};

// The mean of all bytes of one row, the three colours taken together. Rows are counted in the
// buffer's order, so row 0 is the lowest line of a bottom-up picture. At width 640, row 450 starts
// at byte 450 * 1920 = 864000.
double RowMean(const std::vector<BYTE>& frame, int width, int row)
{
    double sum = 0;
    const std::size_t start = static_cast<std::size_t>(row) * width * 3;
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * 3; ++i) sum += frame[start + i];
    return sum / (width * 3);
}

TEST_F(DirectShow, VirtualDevicesComeFirstWhenNamed)
{
    const auto cameras = Names(CLSID_VideoInputDeviceCategory);
    ASSERT_FALSE(cameras.empty());
    EXPECT_EQ(cameras[0], "Virtual Camera");
    const auto microphones = Names(CLSID_AudioInputDeviceCategory);
    ASSERT_FALSE(microphones.empty());
    EXPECT_EQ(microphones[0], "Virtual Microphone");

    // The variable is read at each enumeration.
    setenv("CAPTURE_VIRTUAL_DEVICES", "microphone", 1);
    for (const std::string& name : Names(CLSID_VideoInputDeviceCategory)) EXPECT_NE(name, "Virtual Camera");
    // at() throws on an empty list, which fails the test instead of reading past the end.
    EXPECT_EQ(Names(CLSID_AudioInputDeviceCategory).at(0), "Virtual Microphone");
    // Without the variable the list may hold the machine's own devices or none, so only the
    // absence of the virtual one is checked.
    unsetenv("CAPTURE_VIRTUAL_DEVICES");
    for (const std::string& name : Names(CLSID_AudioInputDeviceCategory)) EXPECT_NE(name, "Virtual Microphone");
}

TEST_F(DirectShow, EnumeratorAnswers)
{
    Ref<ICreateDevEnum> devices;
    ASSERT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                               devices.putVoid()),
              S_OK);
    // A category nobody knows is empty: S_FALSE and no enumerator.
    const CLSID unknown = {0xdeadbeef, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    // A pointer that is not null to start with shows that the call itself writes null.
    IEnumMoniker* monikers = reinterpret_cast<IEnumMoniker*>(1);
    EXPECT_EQ(devices->CreateClassEnumerator(unknown, &monikers, 0), S_FALSE);
    EXPECT_EQ(monikers, nullptr);
    EXPECT_EQ(devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, nullptr, 0), E_POINTER);

    // Next past the end, Reset, and a batch larger than the list.
    Ref<IEnumMoniker> list;
    ASSERT_EQ(devices->CreateClassEnumerator(CLSID_AudioInputDeviceCategory, list.put(), 0), S_OK);
    IMoniker* batch[64] = {};
    ULONG fetched = 0;
    // A batch larger than the list is filled as far as it goes and answers S_FALSE; `fetched` then
    // says how many entries are valid.
    EXPECT_EQ(list->Next(64, batch, &fetched), S_FALSE);
    EXPECT_GE(fetched, 1u);
    // Each fetched moniker comes with a reference of its own, which a plain array does not
    // release.
    for (ULONG i = 0; i < fetched; ++i) batch[i]->Release();
    Ref<IMoniker> one;
    // The batch above has used up the list, so nothing more comes until Reset.
    EXPECT_EQ(list->Next(1, one.put(), nullptr), S_FALSE);
    EXPECT_EQ(list->Reset(), S_OK);
    EXPECT_EQ(list->Next(1, one.put(), nullptr), S_OK);

    // The property bag answers FriendlyName, nothing else.
    Ref<IPropertyBag> bag;
    ASSERT_EQ(one->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.putVoid()), S_OK);
    VARIANT v;
    VariantInit(&v);
    EXPECT_TRUE(FAILED(bag->Read(u"DevicePath", &v, nullptr)));
    // A failed Read leaves the variant empty, so there is nothing to clear.
    EXPECT_EQ(v.vt, VT_EMPTY);
    void* none = nullptr;
    EXPECT_EQ(one->BindToStorage(nullptr, nullptr, IID_IBaseFilter, &none), E_NOINTERFACE);
}

TEST_F(DirectShow, CompressorListsStartWithTheUsualOnes)
{
    const auto video = Names(CLSID_VideoCompressorCategory);
    ASSERT_FALSE(video.empty());
    // Recording relies on this order: its default video compressor is index 0, and the Motion JPEG
    // test expects the handler "MJPG" from it.
    EXPECT_NE(video[0].find("JPEG"), std::string::npos) << video[0];
    const auto audio = Names(CLSID_AudioCompressorCategory);
    ASSERT_FALSE(audio.empty());
    // The sound test relies on this one: it takes audio compressor 0 and expects the MP3 format
    // tag in the file.
    EXPECT_NE(audio[0].find("mp3"), std::string::npos) << audio[0];
    // No format twice, nothing that avimux cannot carry.
    for (const auto* list : {&video, &audio}) {
        // A sorted copy brings equal names side by side, where adjacent_find sees them; the order
        // under test stays as it was.
        std::vector<std::string> sorted = *list;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    }
    for (const std::string& name : audio) {
        EXPECT_EQ(name.find("Vorbis"), std::string::npos);
        EXPECT_EQ(name.find("FLAC"), std::string::npos);
    }
}

TEST_F(DirectShow, PreviewDeliversBottomUpFramesOfTheAskedSize)
{
    Graph g;
    ASSERT_EQ(g.BuildPreview(640, 480), S_OK);
    ASSERT_TRUE(SUCCEEDED(g.Run()));
    ASSERT_TRUE(g.frames.WaitFor(3));
    const std::vector<BYTE> first = g.frames.Last();
    ASSERT_EQ(first.size(), 640u * 480u * 3u);
    // Bottom-up: the white band at the picture's top is the buffer's last rows.
    const int band = 30;
    // Rows 450 to 479 of the buffer are the top 30 lines of the picture. Row 449, just below the
    // band, and row 0, the picture's bottom, must be dark, so a flipped or shifted picture fails.
    for (int row = 480 - band; row < 480; ++row) EXPECT_GT(RowMean(first, 640, row), 235) << "row " << row;
    EXPECT_LT(RowMean(first, 640, 480 - band - 1), 100);
    EXPECT_LT(RowMean(first, 640, 0), 100);
    // A live picture: it moves.
    std::this_thread::sleep_for(300ms);
    // Asks for one frame more than have come by now, so the comparison is not made with a frame
    // already seen.
    ASSERT_TRUE(g.frames.WaitFor(g.frames.Count() + 1));
    EXPECT_NE(g.frames.Last(), first);
    // Stops the frames before the lists are walked, so their contents are final.
    g.Release();
    {
        const std::lock_guard<std::mutex> guard(g.frames.lock);
        for (long length : g.frames.lengths) EXPECT_EQ(length, 640 * 480 * 3);
        EXPECT_TRUE(std::is_sorted(g.frames.times.begin(), g.frames.times.end()));
        // Sorted times could still all be equal; this shows that they advance.
        EXPECT_GT(g.frames.times.back(), g.frames.times.front());
    }
}

TEST_F(DirectShow, TopDownRequestAndOtherSizes)
{
    for (const auto& [width, height] : {std::pair{320, -240}, std::pair{800, 600}, std::pair{176, 144}}) {
        Graph g;
        ASSERT_EQ(g.BuildPreview(width, height), S_OK);
        ASSERT_TRUE(SUCCEEDED(g.Run()));
        ASSERT_TRUE(g.frames.WaitFor(2)) << width;
        const auto frame = g.frames.Last();
        // The buffer's size and row numbers follow the number of lines, whatever the sign of the
        // height asked for: 320 x -240 still has 240 rows.
        const int rows = std::abs(height);
        EXPECT_EQ(frame.size(), static_cast<std::size_t>(width * rows * 3)) << width;
        EXPECT_GT(RowMean(frame, width, rows - 1), 235) << width;  // still bottom-up
        EXPECT_LT(RowMean(frame, width, 0), 100) << width;
    }
}

TEST_F(DirectShow, StreamConfigOffersRgb24First)
{
    Ref<IBaseFilter> source;
    ASSERT_EQ(Bind(CLSID_VideoInputDeviceCategory, 0, source), S_OK);
    Ref<ICaptureGraphBuilder2> builder;
    ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                               builder.putVoid()),
              S_OK);
    Ref<IAMStreamConfig> config;
    ASSERT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source.get(), IID_IAMStreamConfig,
                                     config.putVoid()),
              S_OK);
    Ref<IAMStreamConfig> none;
    // The source has no sound pin, so the media type given must really be used in the search, not
    // just the category.
    EXPECT_TRUE(FAILED(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, source.get(),
                                              IID_IAMStreamConfig, none.putVoid())));
    int count = 0, size = 0;
    ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
    // The size of VIDEO_STREAM_CONFIG_CAPS, which SetCaptureSize insists on before it passes the
    // structure.
    EXPECT_EQ(size, 128);
    ASSERT_GE(count, 2);
    AM_MEDIA_TYPE* mt = nullptr;
    VIDEO_STREAM_CONFIG_CAPS scc;
    ASSERT_EQ(config->GetStreamCaps(0, &mt, reinterpret_cast<BYTE*>(&scc)), S_OK);
    EXPECT_TRUE(mt->majortype == MEDIATYPE_Video);
    EXPECT_TRUE(mt->subtype == MEDIASUBTYPE_RGB24);
    EXPECT_TRUE(mt->formattype == FORMAT_VideoInfo);
    ASSERT_GE(mt->cbFormat, sizeof(VIDEOINFOHEADER));
    EXPECT_EQ(VideoInfo(mt)->bmiHeader.biBitCount, 24);
    EXPECT_EQ(VideoInfo(mt)->bmiHeader.biWidth, scc.InputSize.cx);
    EXPECT_EQ(VideoInfo(mt)->bmiHeader.biHeight, scc.InputSize.cy);
    // For 640 x 480 this would be 921600 bytes, a frame without padding.
    EXPECT_EQ(mt->lSampleSize, static_cast<ULONG>(scc.InputSize.cx * scc.InputSize.cy * 3));
    EXPECT_TRUE(scc.guid == FORMAT_VideoInfo);
    DeleteMediaType(mt);
    // The first index past the end ends an enumeration with S_FALSE, whereas a negative index is
    // an error.
    EXPECT_EQ(config->GetStreamCaps(count, &mt, reinterpret_cast<BYTE*>(&scc)), S_FALSE);
    EXPECT_EQ(config->GetStreamCaps(-1, &mt, reinterpret_cast<BYTE*>(&scc)), E_INVALIDARG);

    // SetFormat refuses what is not a video-info media type.
    AM_MEDIA_TYPE audio{};
    audio.majortype = MEDIATYPE_Audio;
    EXPECT_TRUE(FAILED(config->SetFormat(&audio)));
    EXPECT_EQ(config->SetFormat(nullptr), E_POINTER);
}

// ---- recording ------------------------------------------------------------

struct AviStream {
    // What one stream's headers say. Width and height are filled for video, the format tag,
    // channels and sample rate for sound; the other set stays 0.
    std::string type, handler;
    // rate / scale is the number of units a second and `length` the number of units. `sampleSize`
    // is the bytes in a unit, so length * sampleSize is the size the header claims for sound timed
    // by its bytes.
    std::uint32_t scale = 0, rate = 0, length = 0, sampleSize = 0;
    int width = 0, height = 0;
    int formatTag = 0, channels = 0, sampleRate = 0;
};
struct Avi {
    // Stays false when the file is missing its RIFF and AVI marks; the tests look at it before the
    // other fields.
    bool riff = false;
    std::uint32_t totalFrames = 0, microSecPerFrame = 0;
    std::vector<AviStream> streams;
    bool index = false;
    int videoChunks = 0, audioChunks = 0;  // entries in idx1
    std::uint64_t audioBytes = 0;          // the sizes idx1 gives the sound's chunks
};

// Copied byte by byte because the fields need not be aligned in the string. The value is taken in
// the machine's byte order, which must be little-endian as in the file. The caller sees to it that
// four bytes are there.
std::uint32_t U32(const std::string& s, std::size_t at)
{
    std::uint32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}
std::uint16_t U16(const std::string& s, std::size_t at)
{
    std::uint16_t v;
    std::memcpy(&v, s.data() + at, 2);
    return v;
}

// Walks the chunks between `at` and `end`: four letters, a 32-bit size, then the body. It calls
// itself for the two kinds of list that hold headers and steps over other lists, the picture and
// sound data among them, by their size.
void ReadChunks(const std::string& s, std::size_t at, std::size_t end, Avi& avi)
{
    while (at + 8 <= end) {
        const std::string id = s.substr(at, 4);
        const std::size_t size = U32(s, at + 4);
        const std::size_t body = at + 8;
        // A size that runs beyond the file ends the walk, as in a recording cut off before its
        // sizes were written; what was read so far is kept.
        if (body + size > s.size()) break;
        if (id == "LIST") {
            const std::string kind = s.substr(body, 4);
            // The list's kind takes the first four bytes of its body, so its chunks start after
            // them.
            if (kind == "hdrl" || kind == "strl") ReadChunks(s, body + 4, body + size, avi);
        } else if (id == "avih") {
            avi.microSecPerFrame = U32(s, body);
            // The offset is that of the total frame count in the main AVI header; the frame time
            // at the start is in microseconds.
            avi.totalFrames = U32(s, body + 16);
        } else if (id == "strh") {
            AviStream stream;
            // The offsets up to 44 are those of the fields in the AVI stream header. Streams are
            // added in file order, so the position in `streams` is the stream's number.
            stream.type = s.substr(body, 4);
            stream.handler = s.substr(body + 4, 4);
            stream.scale = U32(s, body + 20);
            stream.rate = U32(s, body + 24);
            stream.length = U32(s, body + 32);
            stream.sampleSize = U32(s, body + 44);
            avi.streams.push_back(stream);
        } else if (id == "strf" && !avi.streams.empty()) {
            // A format chunk belongs to the stream header before it, the last one added. Without
            // such a header the chunk is passed over.
            AviStream& stream = avi.streams.back();
            if (stream.type == "vids") {
                // Video has a BITMAPINFOHEADER here, with its own size in the first four bytes;
                // the sound branch below reads a WAVEFORMATEX.
                stream.width = static_cast<int>(U32(s, body + 4));
                stream.height = static_cast<int>(U32(s, body + 8));
            } else {
                stream.formatTag = U16(s, body);
                stream.channels = U16(s, body + 2);
                stream.sampleRate = static_cast<int>(U32(s, body + 4));
            }
        } else if (id == "idx1") {
            avi.index = true;
            // An index entry has 16 bytes: the chunk's name, flags, offset and size, so the size
            // is at 12. The condition leaves out an incomplete entry at the end.
            for (std::size_t entry = body; entry + 16 <= body + size; entry += 16) {
                const std::string chunk = s.substr(entry, 4);
                // The digits are the stream's number, the letters its kind: "dc" and "db" are
                // pictures, "wb" is sound. The counts therefore assume that the picture is stream
                // 0 and the sound stream 1.
                if (chunk == "00dc" || chunk == "00db") ++avi.videoChunks;
                if (chunk == "01wb") {
                    ++avi.audioChunks;
                    avi.audioBytes += U32(s, entry + 12);
                }
            }
        }
        // Chunks start at even offsets. A body of 5 bytes starting at 8 is followed by one byte of
        // padding, and the next chunk is at 14.
        at = body + size + (size & 1);
    }
}

Avi ReadAviFile(const std::string& path)
{
    Avi avi;
    const std::string s = ReadWholeFile(path);
    // The shortest valid start is 12 bytes: RIFF, a size and the form type. An unreadable or
    // foreign file comes back with `riff` false.
    if (s.size() < 12 || s.compare(0, 4, "RIFF") != 0 || s.compare(8, 4, "AVI ") != 0) return avi;
    avi.riff = true;
    ReadChunks(s, 12, s.size(), avi);
    return avi;
}

// Runs the program and looks at its exit code. The checks that need ffprobe depend on this, so the
// tests also pass, with fewer checks, where it is missing.
bool HaveFfprobe() { return std::system("ffprobe -version >/dev/null 2>&1") == 0; }

// ffprobe's view of each stream ("codec_type", "nb_read_frames", "duration"),
// or nothing when it cannot read the file.
std::vector<std::map<std::string, std::string>> Probe(const std::string& path)
{
    // The path stands between single quotes for the shell because the tests' file names contain
    // spaces; it must not contain a single quote itself. Counting frames makes ffprobe decode the
    // file, so the count shows pictures that can be read, not what the header claims.
    const std::string command = "ffprobe -v error -count_frames -show_entries stream=codec_type,nb_read_frames,"
                                "duration -of compact '" + path + "' 2>/dev/null";
    std::vector<std::map<std::string, std::string>> streams;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return streams;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::map<std::string, std::string> fields;
        std::stringstream parts(line);
        std::string part;
        // A line looks like "stream|codec_type=video|duration=2.0|nb_read_frames=60". The leading
        // word has no equals sign and is dropped. The last field keeps its newline, which does not
        // disturb the number Field reads from it.
        while (std::getline(parts, part, '|')) {
            const auto equals = part.find('=');
            if (equals != std::string::npos) fields[part.substr(0, equals)] = part.substr(equals + 1);
        }
        if (!fields.empty()) streams.push_back(fields);
    }
    // When ffprobe reports failure, what it printed is thrown away, so Field finds nothing and
    // returns -1.
    if (pclose(pipe) != 0) streams.clear();
    return streams;
}

// Where the sound ends: its last packet's time plus length (PCM in AVI has no duration).
double AudioEnd(const std::string& path)
{
    const std::string command = "ffprobe -v error -select_streams a -show_entries packet=pts_time,duration_time "
                                "-of csv=p=0 '" + path + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    double end = -1;
    char line[256];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        double pts = 0, duration = 0;
        // Each line is a packet's start and length, and the last line with both numbers decides:
        // "2.40,0.05" gives 2.45. Lines with a missing value do not match and are passed over.
        // With no such line the result stays -1.
        if (std::sscanf(line, "%lf,%lf", &pts, &duration) == 2) end = pts + duration;
    }
    pclose(pipe);
    return end;
}

// The value for the first stream of the type that has the field. -1 stands for a missing stream or
// field, which no count or length in the tests equals. Text that is not a number, such as "N/A",
// gives 0.
double Field(const std::vector<std::map<std::string, std::string>>& streams, const std::string& type,
             const std::string& name)
{
    for (const auto& stream : streams) {
        const auto kind = stream.find("codec_type");
        const auto value = stream.find(name);
        if (kind != stream.end() && kind->second == type && value != stream.end()) return std::atof(value->second.c_str());
    }
    return -1;
}

struct Recording {
    // The defaults make two seconds of 640 x 480 video without sound from the first camera and the
    // first compressor. Tests change just what they are about.
    int videoCompressor = 0;  // index in the video compressor list
    bool sound = false;
    int audioDevice = 0;
    int audioCompressor = -1;  // -1: PCM
    // Handed to the multiplexer's SetMasterStream as it is: the number of the stream that leads,
    // or -1 for none.
    LONG masterStream = -1;
    std::chrono::milliseconds length = 2000ms;
    int width = 640, height = 480;
    int camera = 0;  // index in the camera list
};

// Records as the engine does: SetOutputFileName, grabber -> compressor -> mux by
// Connect, the sound by RenderStream; the release of the graph ends the file.
// `seconds`: how long the graph ran, from Run to the release.
void Record(const std::string& path, const Recording& r, double* seconds, int* frames = nullptr)
{
    // The ASSERT macros return from this function only, so after a failure the calling test goes
    // on, with `seconds` as it was. `g` is declared first and so outlives the references below it.
    Graph g;
    ASSERT_EQ(g.Build(r.camera), S_OK);
    ASSERT_EQ(SetCaptureSize(g.builder.get(), g.source.get(), r.width, r.height), S_OK);
    Ref<IBaseFilter> mux;
    Ref<IFileSinkFilter> sink;
    // Makes the multiplexer and the file writer and adds them to the graph; both references are
    // kept here until the graph has run.
    ASSERT_EQ(g.builder->SetOutputFileName(&MEDIASUBTYPE_Avi, Wide(path).c_str(), mux.put(), sink.put()), S_OK);
    ASSERT_FALSE(std::filesystem::exists(path));  // made only when the graph runs
    Ref<IConfigAviMux> config;
    ASSERT_EQ(mux->QueryInterface(IID_IConfigAviMux, config.putVoid()), S_OK);
    EXPECT_EQ(config->SetOutputCompatibilityIndex(TRUE), S_OK);
    EXPECT_EQ(config->SetMasterStream(r.masterStream), S_OK);
    Ref<IBaseFilter> compressor;
    // The compressor is picked by its place in the list, as Names shows it; fakes installed for
    // the category take the same places.
    ASSERT_EQ(Bind(CLSID_VideoCompressorCategory, r.videoCompressor, compressor), S_OK);
    ASSERT_EQ(g.graph->AddFilter(compressor.get(), u"Video Compressor"), S_OK);
    // The pins found by NthPin are temporary references that last until the end of the statement,
    // long enough for Connect.
    ASSERT_EQ(g.graph->Connect(NthPin(g.source.get(), PINDIR_OUTPUT, 0).get(),
                               NthPin(g.grabber.get(), PINDIR_INPUT, 0).get()),
              S_OK);
    ASSERT_EQ(g.graph->Connect(NthPin(g.grabber.get(), PINDIR_OUTPUT, 0).get(),
                               NthPin(compressor.get(), PINDIR_INPUT, 0).get()),
              S_OK);
    // The video takes the multiplexer's first input before the sound is connected, so it becomes
    // stream 0. The checks on the file and ReadChunks' counting both rely on that.
    ASSERT_EQ(g.graph->Connect(NthPin(compressor.get(), PINDIR_OUTPUT, 0).get(),
                               NthPin(mux.get(), PINDIR_INPUT, 0).get()),
              S_OK);
    Ref<IBaseFilter> microphone, audioCompressor;
    if (r.sound) {
        ASSERT_EQ(Bind(CLSID_AudioInputDeviceCategory, r.audioDevice, microphone), S_OK);
        ASSERT_EQ(g.graph->AddFilter(microphone.get(), u"Audio Capture"), S_OK);
        if (r.audioCompressor >= 0) {
            ASSERT_EQ(Bind(CLSID_AudioCompressorCategory, r.audioCompressor, audioCompressor), S_OK);
            ASSERT_EQ(g.graph->AddFilter(audioCompressor.get(), u"Audio Compressor"), S_OK);
        }
        // Without an audio compressor its reference is null, which asks RenderStream for a direct
        // link: the file then holds PCM. The multiplexer is the end of the chain, and the sound
        // becomes stream 1.
        ASSERT_EQ(g.builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, microphone.get(),
                                          audioCompressor.get(), mux.get()),
                  S_OK);
    }
    // The unconnected Null Renderer of the engine's recording graph.
    ASSERT_EQ(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               g.renderer.putVoid()),
              S_OK);
    ASSERT_EQ(g.graph->AddFilter(g.renderer.get(), u"Null Renderer"), S_OK);
    // The clock starts before Run, so the measured time includes the graph's start. This is one
    // reason why the checks allow some difference.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(SUCCEEDED(g.Run()));
    std::this_thread::sleep_for(r.length);
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The references held here go before the graph does. One left over would keep its filter alive
    // beyond the graph's release, which is meant to finish the file.
    mux.reset();
    sink.reset();
    compressor.reset();
    microphone.reset();
    audioCompressor.reset();
    config.reset();
    g.Release();
    // Read after the release, so it includes the frames that still came while the graph was
    // stopping.
    if (frames != nullptr) *frames = g.frames.Count();
}

// Checks what each recording's picture must satisfy, for a camera of 30 frames a second. The
// ASSERTs leave only this function, so callers check the number of streams again before they use
// the second one.
void ExpectVideoStream(const Avi& avi, int width, int height, double seconds)
{
    ASSERT_TRUE(avi.riff);
    ASSERT_GE(avi.streams.size(), 1u);
    EXPECT_EQ(avi.streams[0].type, "vids");
    EXPECT_EQ(avi.streams[0].width, width);
    EXPECT_EQ(avi.streams[0].height, height);
    EXPECT_TRUE(avi.index);
    // Two seconds give 60 expected frames, and 42 to 78 are accepted, which allows for a slow
    // start and a loaded machine.
    const double expected = seconds * 30;
    EXPECT_GE(avi.totalFrames, expected * 0.7);
    EXPECT_LE(avi.totalFrames, expected * 1.3);
    // Each picture counted in the header must have its entry in the index, so a header filled in
    // without the index, or the reverse, fails.
    EXPECT_EQ(static_cast<std::uint32_t>(avi.videoChunks), avi.totalFrames);
}

class Recordings : public DirectShow {
protected:
    // A member of the fixture, so each test has its own folder, and it outlives the graphs and
    // servers that the test's body creates.
    TempFolder folder;
};

TEST_F(Recordings, MotionJpegWithoutSound)
{
    const std::string path = folder.File("video only.avi");
    int frames = 0;
    double seconds = 0;
    Record(path, {}, &seconds, &frames);
    const Avi avi = ReadAviFile(path);
    ExpectVideoStream(avi, 640, 480, seconds);
    EXPECT_EQ(avi.streams.size(), 1u);
    EXPECT_EQ(avi.streams[0].handler, "MJPG");
    // Of about 60 in two seconds; well below, so that a slow machine passes, but enough to show
    // that the callback works while the file is written.
    EXPECT_GE(frames, 40);  // the grabber saw the frames while recording
    if (HaveFfprobe()) {
        EXPECT_EQ(Field(Probe(path), "video", "nb_read_frames"), avi.totalFrames);
    }
}

TEST_F(Recordings, SoundIsStreamOneWithOrWithoutACompressor)
{
    const auto audioNames = Names(CLSID_AudioCompressorCategory);
    struct Case {
        int audioCompressor;
        int formatTag;  // WAVEFORMATEX tag: 1 PCM, 0x55 MP3
        // The two cases also differ in the leading stream: the sound leads for PCM, the picture
        // for MP3.
        LONG master;
    } cases[] = {{-1, 1, 1}, {0, 0x55, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.audioCompressor);
        const std::string path = folder.File("sound" + std::to_string(c.audioCompressor) + ".avi");
        Recording r;
        r.sound = true;
        r.audioCompressor = c.audioCompressor;
        r.masterStream = c.master;
        double seconds = 0;
        Record(path, r, &seconds);
        const Avi avi = ReadAviFile(path);
        ExpectVideoStream(avi, 640, 480, seconds);
        ASSERT_EQ(avi.streams.size(), 2u);
        EXPECT_EQ(avi.streams[1].type, "auds");
        EXPECT_EQ(avi.streams[1].formatTag, c.formatTag);
        EXPECT_EQ(avi.streams[1].channels, 2);
        EXPECT_EQ(avi.streams[1].sampleRate, 44100);
        EXPECT_GT(avi.audioChunks, 0);
        // Sound timed by its bytes plays in step only when they come at the header's rate: its
        // length then holds the bytes written, to within half a millisecond of sound. A
        // variable-rate MP3 stream was 0.08 % longer than its header said, 2.9 s an hour.
        const AviStream& sound = avi.streams[1];
        // The division below needs a scale, and a sample size of 0 would mean sound timed by its
        // chunks, to which the byte count does not apply.
        ASSERT_NE(sound.sampleSize, 0u);
        ASSERT_NE(sound.scale, 0u);
        // For 16-bit stereo PCM at 44100 this is 176400 bytes a second. The limit of a 2000th of
        // it is about 88 bytes, or 22 sample pairs.
        const double bytesASecond = static_cast<double>(sound.rate) / sound.scale * sound.sampleSize;
        const double said = static_cast<double>(sound.length) * sound.sampleSize;
        EXPECT_LE(std::abs(static_cast<double>(avi.audioBytes) - said), bytesASecond / 2000)
            << sound.length << " x " << sound.sampleSize << " bytes said, " << avi.audioBytes << " written";
        if (HaveFfprobe()) {
            // Picture and sound last as long as each other.
            const auto streams = Probe(path);
            EXPECT_EQ(Field(streams, "video", "nb_read_frames"), avi.totalFrames);
            const double video = Field(streams, "video", "duration");
            // Measured from the packets because PCM here has no duration of its own to read.
            const double audio = AudioEnd(path);
            // Two seconds were recorded. The lower bound keeps the comparison below from passing
            // on two streams that are both nearly empty.
            EXPECT_GT(video, 1.4);
            EXPECT_NEAR(audio, video, 0.25);
        }
    }
}

// The file's sound, mixed to one channel at 44.1 kHz.
std::vector<std::int16_t> SoundSamples(const std::string& path)
{
    // Decodes the first input's sound to bare 16-bit little-endian samples on standard output,
    // without any header, so they can be read straight into integers. The path must not contain a
    // single quote.
    const std::string command = "ffmpeg -v error -i '" + path + "' -map 0:a -ac 1 -ar 44100 -f s16le - 2>/dev/null";
    std::vector<std::int16_t> samples;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return samples;
    // Read in blocks of 4096 samples. The last block is usually shorter, so just the samples read
    // are appended.
    std::int16_t block[4096];
    size_t got = 0;
    while ((got = std::fread(block, sizeof block[0], std::size(block), pipe)) > 0) samples.insert(samples.end(), block, block + got);
    pclose(pipe);
    return samples;
}

// The longest silence, in seconds, between the file's first sound and its last (before
// the first, the sound is laid from the recording's start as the picture is); the whole
// length when there is no sound.
double LongestSilence(const std::vector<std::int16_t>& samples)
{
    // Samples below 200 of 32767 count as silence. This also makes a few samples around each zero
    // crossing of a tone silent, so callers allow a short run: 0.01 s is 441 samples.
    auto loud = [](std::int16_t v) { return std::abs(v) >= 200; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    if (first == samples.end()) return static_cast<double>(samples.size()) / 44100;  // all of it
    // Searching backwards and taking base() gives the position just after the last loud sample, so
    // the loop covers that sample and stops before the silence after it.
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
    size_t longest = 0, run = 0;
    for (auto i = first; i < last; ++i) {
        // A loud sample sets the run back to 0 and a quiet one makes it longer. The runs 3, 0, 1,
        // 2 give 3 as the longest.
        run = loud(*i) ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return static_cast<double>(longest) / 44100;
}

// The pictures come late, or stop coming, for a while before the stop: the sound captured
// meanwhile still reaches the file (a sound card keeps only a moment of it), and the picture
// lasts till the stop beside it, the camera's last one repeated as a gap in the middle is
// filled. (A camera silent for a second or more stalled: its file ends where it stopped, see
// Faults.)
TEST_F(Recordings, SoundAndPictureLastTillTheStopWhileThePictureIsLate)
{
    if (!HaveFfprobe()) {
        GTEST_SKIP() << "no ffprobe here";
    }
    struct Case {
        const char* name;
        // 0 means no delay for the compressor and -1 no stall for the camera. The stall at 2.0
        // falls half a second before the end of the 2.5 s recording.
        double compressorLate, cameraStall;
    } cases[] = {{"a compressor a second late", 1.0, -1}, {"a camera silent for the last half second", 0, 2.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away the slow compressor of the round before, which would otherwise still be there
        // when the camera is under test.
        ClearFakeDevices();
        FakeDevice card;
        // Makes the fake lose sound that is not fetched in time, as a card does. A recorder that
        // waits for the late picture before it takes the sound leaves a gap that LongestSilence
        // finds.
        card.dropsUntakenSound = true;
        // The fakes replace the whole category, so index 0, the default in Recording, is this
        // device.
        InstallFakeDevices(CLSID_AudioInputDeviceCategory, {card});
        if (c.compressorLate > 0) {
            FakeDevice slow;
            slow.lateFrameSeconds = c.compressorLate;
            InstallFakeDevices(CLSID_VideoCompressorCategory, {slow});
        }
        if (c.cameraStall >= 0) {
            FakeDevice stalls;
            stalls.stallAfterSeconds = c.cameraStall;
            InstallFakeDevices(CLSID_VideoInputDeviceCategory, {stalls});
        }
        const std::string path = folder.File(std::string(c.name) + ".avi");
        Recording r;
        r.sound = true;
        r.length = 2500ms;
        double seconds = 0;
        Record(path, r, &seconds);
        const auto samples = SoundSamples(path);
        // More than two seconds of sound at 44100 samples a second. Without it, a very short sound
        // would pass the silence check below.
        EXPECT_GT(samples.size(), 44100u * 2);
        EXPECT_LT(LongestSilence(samples), 0.01);
        // About 2.5 s, less the graph's start: not where the pictures were late or stopped.
        const double video = Field(Probe(path), "video", "duration");
        EXPECT_GT(video, 2.3);
        // Much closer than the 0.25 s allowed in the plain sound test, since the common end of
        // both streams is what this test is about.
        EXPECT_NEAR(AudioEnd(path), video, 0.05);
    }
}

// The file's sound ends at the stop, with the picture: sound a busy server still held at
// the stop was captured before it and is kept (also seconds of it, from a server starved of
// the CPU), and a long buffer that runs past the stop keeps only what came before it.
TEST_F(Recordings, SoundEndsWithThePicture)
{
    if (!HaveFfprobe()) {
        GTEST_SKIP() << "no ffprobe here";
    }
    struct Case {
        const char* name;
        // The first is how late the sound arrives, the second how much of it comes in one piece,
        // both in seconds; 0 leaves that trait out. A delay of 1.5 s means that most of a
        // two-second recording is still on its way at the stop.
        double latency, buffer;
    } cases[] = {{"late", 0.3, 0}, {"seconds late", 1.5, 0}, {"long buffers", 0, 0.25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDevice microphone;
        microphone.soundLatencySeconds = c.latency;
        microphone.soundBufferSeconds = c.buffer;
        // Replaces the microphone of the round before, so nothing needs to be cleared between the
        // rounds.
        InstallFakeDevices(CLSID_AudioInputDeviceCategory, {microphone});
        const std::string path = folder.File(std::string(c.name) + ".avi");
        Recording r;
        r.sound = true;
        double seconds = 0;
        Record(path, r, &seconds);
        const double video = Field(Probe(path), "video", "duration");
        EXPECT_GT(video, 1.4);
        EXPECT_NEAR(AudioEnd(path), video, 0.05);
    }
}

// A private PulseAudio server with a null sink: its monitor is a real
// "Audio/Source" device. Not running where pulseaudio is not installed.
class PulseServer {
public:
    explicit PulseServer(const std::string& folder)
    {
        // Leaves `running` false and starts no process; the test then skips itself.
        if (std::system("command -v pulseaudio >/dev/null 2>&1") != 0) return;
        const std::string socket = folder + "/native";
        // With -n the server reads no startup script and loads just the modules named here: the
        // null sink and a socket in the test's folder. It stays in the foreground, so the process
        // started here is the server itself and can be ended by its number.
        std::vector<std::string> args = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                         "--use-pid-file=no", "--load=module-null-sink",
                                         "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket};
        // A complete environment, not an addition to the test's own: home and runtime directory
        // point into the folder, so the server leaves those of the user alone.
        std::vector<std::string> env = {"HOME=" + folder, "XDG_RUNTIME_DIR=" + folder, "PATH=/usr/bin:/bin"};
        // These hold bare pointers into the strings above, which must stay unchanged until the
        // child has called exec. Everything is built before the fork, so the child has no memory
        // to allocate.
        std::vector<char*> argv, envp;
        for (std::string& a : args) argv.push_back(a.data());
        for (std::string& e : env) envp.push_back(e.data());
        // exec finds the end of both lists by a null pointer.
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            execvpe("pulseaudio", argv.data(), envp.data());
            // Reached only if exec fails. _exit ends the child without running the exit handlers
            // and flushing the buffers it copied from the test program.
            _exit(127);
        }
        // The socket is the sign that the server listens. It is looked for every 50 ms, at most
        // 100 times, so for about five seconds.
        for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i) std::this_thread::sleep_for(50ms);
        if (!std::filesystem::exists(socket)) return;
        // Set only once the socket exists. From here on, PulseAudio clients in this process go to
        // this server.
        setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
        running = true;
    }
    ~PulseServer()
    {
        unsetenv("PULSE_SERVER");
        if (m_pid > 0) {
            // The server is asked to end and then waited for, so it no longer uses the folder when
            // the fixture removes its members and no dead child is left behind. A constructor that
            // gave up on the socket also ends up here.
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;
    bool running = false;

private:
    pid_t m_pid = -1;
};

TEST_F(Recordings, SoundFromARealSoundServer)
{
    // Local to the test's body, so it is destroyed before the fixture's folder, which holds its
    // socket.
    PulseServer pulse(folder.Path());
    if (!pulse.running) {
        GTEST_SKIP() << "no pulseaudio here";
    }
    // Leaves out the virtual microphone; the sound must come from the server.
    setenv("CAPTURE_VIRTUAL_DEVICES", "camera", 1);
    const auto names = Names(CLSID_AudioInputDeviceCategory);
    const auto monitor = std::find(names.begin(), names.end(), "Monitor of Null Output");
    ASSERT_NE(monitor, names.end());
    const std::string path = folder.File("pulse.avi");
    Recording r;
    r.sound = true;
    // The place in the full list, as the machine may offer other inputs before this one.
    r.audioDevice = static_cast<int>(monitor - names.begin());
    double seconds = 0;
    Record(path, r, &seconds);
    const Avi avi = ReadAviFile(path);
    ExpectVideoStream(avi, 640, 480, seconds);
    ASSERT_EQ(avi.streams.size(), 2u);
    EXPECT_EQ(avi.streams[1].type, "auds");
    EXPECT_EQ(avi.streams[1].sampleRate, 44100);
    if (HaveFfprobe()) {
        // The picture's length is computed from its frames at 30 a second and the sound's taken
        // from its packets.
        EXPECT_NEAR(AudioEnd(path), avi.totalFrames / 30.0, 0.25);
    }
}

// With sound: the multiplexer orders the streams by their times, so a compressor
// whose times start elsewhere, or are missing, stalls the picture behind the sound
// after its first second.
TEST_F(Recordings, EveryListedVideoCompressorRecordsBesideSound)
{
    const auto names = Names(CLSID_VideoCompressorCategory);
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const std::string path = folder.File("compressor" + std::to_string(i) + ".avi");
        Recording r;
        // The list is walked by index, so a compressor added to it later is tested without a
        // change here.
        r.videoCompressor = static_cast<int>(i);
        r.length = 2500ms;
        r.width = 320;
        r.height = 240;
        r.sound = true;
        double seconds = 0;
        // At 2.5 s and 30 frames a second, 70 % is 52.5, so at least 53 frames must reach the
        // grabber. A picture stalled after its first second would give about 30.
        int grabbed = 0;
        Record(path, r, &seconds, &grabbed);
        // Against the time it ran for, not the time it took to stop as well (long under the sanitizer).
        EXPECT_GE(grabbed, std::chrono::duration<double>(r.length).count() * 30 * 0.7)
            << "the picture goes on reaching the grabber";
        const Avi avi = ReadAviFile(path);
        ExpectVideoStream(avi, 320, 240, seconds);
        ASSERT_EQ(avi.streams.size(), 2u);
        EXPECT_EQ(avi.streams[1].type, "auds");
        if (HaveFfprobe()) {
            // Two pictures fewer than the header counts are accepted from the decoder.
            EXPECT_GE(Field(Probe(path), "video", "nb_read_frames"), avi.totalFrames - 2.0);
        }
    }
}

TEST_F(Recordings, ABuilderRefusesBadOutputs)
{
    Ref<ICaptureGraphBuilder2> builder;
    Ref<IGraphBuilder> graph;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.putVoid()),
              S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                               builder.putVoid()),
              S_OK);
    ASSERT_EQ(builder->SetFiltergraph(graph.get()), S_OK);
    // A builder keeps the graph it was first given; even the same one is refused the second time.
    EXPECT_TRUE(FAILED(builder->SetFiltergraph(graph.get())));
    Ref<IBaseFilter> mux;
    // The three refusals are an empty name, no name and a type that is not AVI. After them the mux
    // reference must still be null, as checked below.
    EXPECT_TRUE(FAILED(builder->SetOutputFileName(&MEDIASUBTYPE_Avi, u"", mux.put(), nullptr)));
    EXPECT_TRUE(FAILED(builder->SetOutputFileName(&MEDIASUBTYPE_Avi, nullptr, mux.put(), nullptr)));
    EXPECT_TRUE(FAILED(builder->SetOutputFileName(&MEDIASUBTYPE_RGB24, u"/tmp/x.avi", mux.put(), nullptr)));
    EXPECT_FALSE(mux);
    // A UTF-8 path from the UTF-16 name.
    const std::string path = folder.File("Aufnahme \xc3\xbc.avi");
    // The file writer's place is null here: a caller that does not want it need not take it.
    ASSERT_EQ(builder->SetOutputFileName(&MEDIASUBTYPE_Avi, Wide(path).c_str(), mux.put(), nullptr), S_OK);
    Ref<IMediaControl> control;
    ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, control.putVoid()), S_OK);
    // Mux and writer alone carry no stream; still the file appears when the graph runs.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(SUCCEEDED(control->Run()));
    // Checked right after Run without waiting, so the file must exist by the time Run returns.
    EXPECT_TRUE(std::filesystem::exists(path));
    // Nothing to drain: stopping does not wait for an end that cannot come.
    const auto stopping = std::chrono::steady_clock::now();
    EXPECT_EQ(control->Stop(), S_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 1s);
}

TEST_F(Recordings, StalledCameraStopsDeliveringAndItsRecordingEnds)
{
    // The stall value is in seconds: the camera delivers for about one second, which is some 30
    // frames, and then falls silent without ending its stream.
    setenv("CAPTURE_VIRTUAL_DEVICES", "camera:stall=1,microphone", 1);
    Graph g;
    ASSERT_EQ(g.BuildPreview(320, 240), S_OK);
    ASSERT_TRUE(SUCCEEDED(g.Run()));
    ASSERT_TRUE(g.frames.WaitFor(1));
    // A gap of 700 ms is about 21 frame times at 30 a second, so it is not taken for an ordinary
    // delay. The second wait below confirms that the frames do not start again.
    const int atStall = g.frames.WaitForQuiet(700ms);
    EXPECT_GE(atStall, 20);
    EXPECT_LE(atStall, 40);
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(g.frames.Count(), atStall);
    g.Release();

    // A recording from it still gets its header and index when released.
    const std::string path = folder.File("stalled.avi");
    Recording r;
    r.sound = true;
    r.length = 2500ms;
    const auto started = std::chrono::steady_clock::now();
    double seconds = 0;
    Record(path, r, &seconds);
    // The recording's own length and four seconds more. A release that waited for the end of a
    // stream that never ends would go beyond this.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms + 4s);
    const Avi avi = ReadAviFile(path);
    ASSERT_TRUE(avi.riff);
    EXPECT_TRUE(avi.index);
    EXPECT_GE(avi.totalFrames, 20u);
    // The frames stop at the stall; the writer may repeat the last one until the
    // end, so only a bound for a loaded machine is checked here.
    EXPECT_LT(avi.totalFrames, 110u);
}

// ---- the graph's own rules ------------------------------------------------

TEST_F(DirectShow, ConnectChecksItsPins)
{
    Graph g;
    // Build leaves the pins unconnected, which this test needs in order to make and break the
    // links itself.
    ASSERT_EQ(g.Build(), S_OK);
    Ref<IPin> sourceOut = NthPin(g.source.get(), PINDIR_OUTPUT, 0);
    Ref<IPin> grabberIn = NthPin(g.grabber.get(), PINDIR_INPUT, 0);
    Ref<IPin> grabberOut = NthPin(g.grabber.get(), PINDIR_OUTPUT, 0);
    ASSERT_TRUE(sourceOut && grabberIn && grabberOut);
    // The grabber has one input, so asking for a second gives an empty reference.
    EXPECT_FALSE(NthPin(g.grabber.get(), PINDIR_INPUT, 1));
    EXPECT_TRUE(FAILED(g.graph->Connect(grabberIn.get(), sourceOut.get())));  // directions swapped
    EXPECT_EQ(g.graph->Connect(nullptr, grabberIn.get()), E_POINTER);
    Ref<IBaseFilter> outsider;
    ASSERT_EQ(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               outsider.putVoid()),
              S_OK);
    // Both pins fit each other, but the renderer has not been added to the graph, and that alone
    // must make it fail.
    EXPECT_TRUE(FAILED(g.graph->Connect(grabberOut.get(), NthPin(outsider.get(), PINDIR_INPUT, 0).get())));
    ASSERT_EQ(g.graph->Connect(sourceOut.get(), grabberIn.get()), S_OK);
    EXPECT_TRUE(FAILED(g.graph->Connect(sourceOut.get(), grabberIn.get())));  // already connected
    // Removing a filter breaks its links: its peer can connect anew.
    ASSERT_EQ(g.graph->RemoveFilter(g.grabber.get()), S_OK);
    // The filter is no longer in the graph, so a second removal is an error.
    EXPECT_TRUE(FAILED(g.graph->RemoveFilter(g.grabber.get())));
    ASSERT_EQ(g.graph->AddFilter(outsider.get(), u"Null Renderer"), S_OK);
    // Works only if the removal freed the source's output, which was connected to the grabber
    // before.
    EXPECT_EQ(g.graph->Connect(sourceOut.get(), NthPin(outsider.get(), PINDIR_INPUT, 0).get()), S_OK);
    EXPECT_TRUE(FAILED(g.graph->AddFilter(outsider.get(), u"again")));
}

TEST_F(DirectShow, TheGraphHoldsItsFiltersAndPinsHoldTheirFilter)
{
    Ref<IGraphBuilder> graph;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.putVoid()),
              S_OK);
    Ref<IFilterGraph> asFilterGraph;
    Ref<IMediaControl> control;
    EXPECT_EQ(graph->QueryInterface(IID_IFilterGraph, asFilterGraph.putVoid()), S_OK);
    EXPECT_EQ(graph->QueryInterface(IID_IMediaControl, control.putVoid()), S_OK);
    // A bare pointer, because the test checks the numbers that AddRef and Release return and takes
    // each reference by hand.
    IBaseFilter* renderer = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&renderer)),
              S_OK);
    ASSERT_EQ(graph->AddFilter(renderer, u"Null Renderer"), S_OK);
    EXPECT_EQ(renderer->AddRef(), 3u);  // ours, the graph's, this one
    renderer->Release();
    // The temporary Ref gives its reference back at the end of this statement. The pointer stays
    // valid because the filter is still held here and by the graph; the AddRef below then takes a
    // reference of the test's own.
    IPin* pin = NthPin(renderer, PINDIR_INPUT, 0).p;
    pin->AddRef();
    // The pin's reference is counted on its filter: without that, only the graph's would be left
    // and the result would be 1.
    EXPECT_EQ(renderer->Release(), 2u);  // the graph's and the pin's
    // These are further references to the graph object. All three must go before the graph lets
    // its filters go.
    control.reset();
    asFilterGraph.reset();
    graph.reset();
    PIN_DIRECTION direction;
    EXPECT_EQ(pin->QueryDirection(&direction), S_OK);  // the filter lives on in its pin
    EXPECT_EQ(direction, PINDIR_INPUT);
    // The last reference to the filter was the one taken through the pin, so filter and pin go
    // together here.
    EXPECT_EQ(pin->Release(), 0u);
}

// ---- cameras as the device monitor finds them ----------------------------
//
// A device provider of the test's own stands in for V4L2: a Motion JPEG camera
// with only 16:9 modes, a YUYV camera with 4:3 modes, and a UVC metadata node
// that must not be listed. Their elements draw videotestsrc's ball. It also
// offers sound inputs as the sound server and ALSA describe theirs.

struct TestCamera {
    const char* name;
    // A capabilities string as GStreamer parses it, with one structure for each mode. The tests'
    // expected sizes and rates come from these.
    const char* caps;
    // The lowest bit is V4L2's flag for video capture. The cameras have it and the metadata node
    // does not, although the node states a video format too.
    guint deviceCaps;  // V4L2 device capabilities
    // A pipeline description from which CreateTestDeviceElement builds the source.
    const char* element;
};
const TestCamera kTestCameras[] = {
    {"Test MJPEG Camera", "image/jpeg,width=1280,height=720,framerate=30/1; image/jpeg,width=640,height=360,framerate=30/1",
     0x04000001u, "videotestsrc is-live=true pattern=ball ! jpegenc"},
    {"Test YUYV Camera",
     "video/x-raw,format=YUY2,width=640,height=480,framerate={30/1,15/1}; "
     "video/x-raw,format=YUY2,width=320,height=240,framerate=30/1",
     0x04000001u, "videotestsrc is-live=true pattern=ball"},
    {"Test Metadata Node", "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1", 0x04800000u,
     "videotestsrc is-live=true"},
    // Wide modes and one of 4:3, as the kernel's virtual camera offers them.
    {"Test Wide Camera",
     "video/x-raw,format=YUY2,width=320,height=180,framerate=30/1; "
     "video/x-raw,format=YUY2,width=640,height=360,framerate=30/1; "
     "video/x-raw,format=YUY2,width=640,height=480,framerate=25/1",
     0x04000001u, "videotestsrc is-live=true pattern=ball"},
};

struct TestSoundInput {
    const char* name;
    // Unique for each input even where the shown names are equal. The binding test recognises by
    // it which device was opened.
    const char* internalName;
    const char* deviceClass;  // the server's "monitor" or "sound"; null from ALSA
    bool serverDefault;
};
// In the order the providers find them: a monitor first, the server's default input last,
// and ALSA's two devices of one card under one name, the second device first.
const TestSoundInput kTestSoundInputs[] = {
    {"Monitor of Built-in Audio Analog Stereo", "alsa_output.pci-0000_00_1b.0.analog-stereo.monitor", "monitor", false},
    {"USB Microphone Mono", "alsa_input.usb-0c45_USB_Microphone-00.mono-fallback", "sound", false},
    {"内置音频 模拟立体声", "alsa_input.pci-0000_00_1b.0.analog-stereo", "sound", true},
    {"Loopback 1", "hw:3,1", nullptr, false},
    {"Loopback 1", "hw:3,0", nullptr, false},
};
// Written by CreateTestDeviceElement for sound inputs; the binding test empties it before each
// Bind and reads it after.
std::string g_lastSoundInput;  // whose element was made last

// One function makes the elements for both kinds of device. ProbeTestCameras attaches the table
// entry under "camera" or under "sound", so a missing "camera" entry means a sound input.
GstElement* CreateTestDeviceElement(GstDevice* device, const gchar* name)
{
    const char* description = nullptr;
    if (const auto* camera = static_cast<const TestCamera*>(g_object_get_data(G_OBJECT(device), "camera"))) {
        description = camera->element;
    } else {
        const auto* input = static_cast<const TestSoundInput*>(g_object_get_data(G_OBJECT(device), "sound"));
        g_lastSoundInput = input->internalName;
        description = "audiotestsrc is-live=true";
    }
    // TRUE gives the bin outer pads for the unconnected ones inside, so a whole chain, such as
    // test picture and JPEG encoder, can be used as a single source.
    GstElement* bin = gst_parse_bin_from_description(description, TRUE, nullptr);
    if (bin != nullptr && name != nullptr) gst_object_set_name(GST_OBJECT(bin), name);
    return bin;
}

// The providers' devices say what they are known by in "internal-name".
void GetTestDeviceProperty(GObject* object, guint, GValue* value, GParamSpec*)
{
    // Cameras have no "sound" entry and answer with an empty name.
    const auto* input = static_cast<const TestSoundInput*>(g_object_get_data(object, "sound"));
    g_value_set_string(value, input != nullptr ? input->internalName : "");
}

void TestDeviceClassInit(gpointer klass, gpointer)
{
    GST_DEVICE_CLASS(klass)->create_element = CreateTestDeviceElement;
    // Set before the property is installed: GObject refuses a readable property on a class that
    // has no function to read it.
    G_OBJECT_CLASS(klass)->get_property = GetTestDeviceProperty;
    g_object_class_install_property(G_OBJECT_CLASS(klass), 1,
                                    g_param_spec_string("internal-name", "Internal name", "", "", G_PARAM_READABLE));
}

GType TestDeviceType()
{
    // The type system takes a name once in a process. The static local registers it at the first
    // call and returns the same type afterwards.
    static const GType type = g_type_register_static_simple(GST_TYPE_DEVICE, "DshowTestCamera",
                                                            sizeof(GstDeviceClass), TestDeviceClassInit,
                                                            sizeof(GstDevice), nullptr, GTypeFlags{});
    return type;
}

// The threads the test devices were probed on, one entry per probe.
std::mutex g_probesLock;
// Grows through the whole run and is never emptied, so a test compares with the number of entries
// it found at its start.
std::vector<std::thread::id> g_probeThreads;

// Each probe makes new device objects for all cameras and all sound inputs, in the order of the
// tables. It does not look at which kind was asked for; the choice by class is left to the caller.
GList* ProbeTestCameras(GstDeviceProvider*)
{
    {
        // Held only while the thread is noted, as probes may run on the thread that
        // StartDeviceProbes uses while the test reads the list.
        const std::lock_guard<std::mutex> hold(g_probesLock);
        g_probeThreads.push_back(std::this_thread::get_id());
    }
    GList* devices = nullptr;
    for (const TestCamera& camera : kTestCameras) {
        GstCaps* caps = gst_caps_from_string(camera.caps);
        GstStructure* props = gst_structure_new("v4l2deviceprovider", "device.api", G_TYPE_STRING, "v4l2",
                                                "v4l2.device.device_caps", G_TYPE_UINT, camera.deviceCaps, nullptr);
        // The device class is what separates cameras from sound inputs when a category is listed.
        // The new object takes its own hold on the caps and properties, so both are freed below.
        GObject* device = G_OBJECT(g_object_new(TestDeviceType(), "display-name", camera.name, "device-class",
                                                "Video/Source", "caps", caps, "properties", props, nullptr));
        // Points into the static table, so no function to free it is given. The cast is needed
        // because the call takes a pointer that is not const.
        g_object_set_data(device, "camera", const_cast<TestCamera*>(&camera));
        gst_caps_unref(caps);
        gst_structure_free(props);
        // A new device has a floating reference; sinking it makes it a real one, which passes to
        // the caller with the list.
        devices = g_list_append(devices, gst_object_ref_sink(device));
    }
    for (const TestSoundInput& input : kTestSoundInputs) {
        // Mirrors the two sources of sound inputs: the server's entries state a class and whether
        // they are the default, ALSA's just their interface. Sorting must cope with the fields
        // that are missing.
        GstStructure* props = input.deviceClass != nullptr
                                  ? gst_structure_new("pulse-proplist", "device.class", G_TYPE_STRING, input.deviceClass,
                                                      "is-default", G_TYPE_BOOLEAN, input.serverDefault, nullptr)
                                  : gst_structure_new("alsa-proplist", "device.api", G_TYPE_STRING, "alsa", nullptr);
        GstCaps* caps = gst_caps_from_string("audio/x-raw");
        GObject* device = G_OBJECT(g_object_new(TestDeviceType(), "display-name", input.name, "device-class",
                                                "Audio/Source", "caps", caps, "properties", props, nullptr));
        g_object_set_data(device, "sound", const_cast<TestSoundInput*>(&input));
        gst_caps_unref(caps);
        gst_structure_free(props);
        devices = g_list_append(devices, gst_object_ref_sink(device));
    }
    return devices;
}

void TestProviderClassInit(gpointer klass, gpointer)
{
    GST_DEVICE_PROVIDER_CLASS(klass)->probe = ProbeTestCameras;
    // The class text names both video and audio, as a device monitor picks its providers by these
    // words. Without one of them this provider would not be asked for that kind.
    gst_device_provider_class_set_static_metadata(GST_DEVICE_PROVIDER_CLASS(klass), "Test devices", "Source/Video/Audio",
                                                  "Cameras for the tests", "tests");
}

gboolean RegisterTestCameras(GstPlugin* plugin)
{
    const GType provider = g_type_register_static_simple(GST_TYPE_DEVICE_PROVIDER, "DshowTestCameraProvider",
                                                         sizeof(GstDeviceProviderClass), TestProviderClassInit,
                                                         sizeof(GstDeviceProvider), nullptr, GTypeFlags{});
    return gst_device_provider_register(plugin, "dshowtestcameras", GST_RANK_PRIMARY, provider);
}

class Cameras : public DirectShow {
protected:
    // Runs once before the first test of this fixture. GStreamer must be initialised before a
    // plugin can be registered. The provider is not taken away again, so it stays for the rest of
    // the process.
    static void SetUpTestSuite()
    {
        gst_init(nullptr, nullptr);
        gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "dshowtestcameras", "Test cameras",
                                   RegisterTestCameras, "1.0", "LGPL", "tests", "tests", "tests");
    }
    // The place in the full camera list, which may include the machine's own cameras, or -1 when
    // the name is not there. The index goes to Bind, so look it up anew after anything that
    // changes the list.
    static int IndexOf(const std::string& name)
    {
        const auto names = Names(CLSID_VideoInputDeviceCategory);
        const auto at = std::find(names.begin(), names.end(), name);
        return at == names.end() ? -1 : static_cast<int>(at - names.begin());
    }
};

// The bright ball's bounding box in a bottom-up BGR frame; false if it touches an edge.
bool BallBox(const std::vector<BYTE>& frame, int width, int height, int& boxWidth, int& boxHeight)
{
    // The box starts inside out, so the first bright pixel sets all four sides. If there is none,
    // `right` stays -1 and the result is false; the sizes then mean nothing.
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
            // Bright means that the three colours add up to 480 or more, a mean of 160. This
            // leaves out the dark background and the blurred rim of a scaled ball.
            if (frame[at] + frame[at + 1] + frame[at + 2] < 3 * 160) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    boxWidth = right - left + 1;
    boxHeight = bottom - top + 1;
    // A box at an edge may belong to a ball that is partly cut off, so its size would be too
    // small; the caller then tries another frame.
    return right >= 0 && left > 0 && right < width - 1 && top > 0 && bottom < height - 1;
}

TEST_F(Cameras, SoundInputsAreListedMicrophonesFirstAndEachBindsItsOwnDevice)
{
    const auto all = Names(CLSID_AudioInputDeviceCategory);
    std::vector<std::string> listed;
    std::vector<int> positions;
    for (std::size_t i = 0; i < all.size(); ++i)
        for (const TestSoundInput& input : kTestSoundInputs)
            if (all[i].rfind(input.name, 0) == 0) {
                // Matched by the beginning of the name because a shared name gets the device added
                // to it. The break counts "Loopback 1 (hw:3,0)" once although two table entries
                // match. Devices of the machine itself match nothing and are passed over, but
                // `positions` keeps the places in the full list.
                listed.push_back(all[i]);
                positions.push_back(static_cast<int>(i));
                break;
            }
    // The server's default input, then the rest by ALSA's card and device, then monitors;
    // a shared name says which device it is.
    EXPECT_EQ(listed, (std::vector<std::string>{"内置音频 模拟立体声", "Loopback 1 (hw:3,0)", "Loopback 1 (hw:3,1)",
                                                "USB Microphone Mono", "Monitor of Built-in Audio Analog Stereo"}));
    // In the order of the list above, so entry i must open the device at place i. The two Loopback
    // inputs show whether binding goes by the device and not by the shared name.
    const std::vector<std::string> bound = {"alsa_input.pci-0000_00_1b.0.analog-stereo", "hw:3,0", "hw:3,1",
                                            "alsa_input.usb-0c45_USB_Microphone-00.mono-fallback",
                                            "alsa_output.pci-0000_00_1b.0.analog-stereo.monitor"};
    for (std::size_t i = 0; i < positions.size() && i < bound.size(); ++i) {
        Ref<IBaseFilter> source;
        // Emptied so that the name left by the round before cannot make this one pass.
        g_lastSoundInput.clear();
        ASSERT_EQ(Bind(CLSID_AudioInputDeviceCategory, positions[i], source), S_OK) << listed[i];
        EXPECT_EQ(g_lastSoundInput, bound[i]) << "entry " << positions[i] << ", " << listed[i];
    }
}

TEST_F(Cameras, TheFirstListsAreTheOnesProbedAtTheStartAndLaterOnesAreProbedAgain)
{
    auto probes = [] {
        const std::lock_guard<std::mutex> hold(g_probesLock);
        return g_probeThreads;
    };
    // Earlier tests have probed as well, so only entries from this place on belong to this test.
    const std::size_t before = probes().size();
    // Has the devices looked for on a thread of its own. The first list of each category is then
    // taken from that result and costs no probe.
    dshow::StartDeviceProbes();
    const auto cameras = Names(CLSID_VideoInputDeviceCategory);
    const auto sound = Names(CLSID_AudioInputDeviceCategory);
    std::vector<std::thread::id> first = probes();
    // What remains are the probes since the start. Both lists above have been read by now, so the
    // background probes are complete.
    first.erase(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(before));
    // Once for the cameras and once for the sound inputs, both on the start's own thread.
    ASSERT_EQ(first.size(), 2u);
    EXPECT_NE(first[0], std::this_thread::get_id());
    EXPECT_EQ(first[1], first[0]);
    EXPECT_NE(std::find(cameras.begin(), cameras.end(), "Test MJPEG Camera"), cameras.end());
    EXPECT_NE(std::find(sound.begin(), sound.end(), "USB Microphone Mono"), sound.end());

    // The prepared results are used up, so each of these two calls probes again, which brings the
    // total to before + 4, and does so on the calling thread.
    EXPECT_EQ(Names(CLSID_VideoInputDeviceCategory), cameras);
    EXPECT_EQ(Names(CLSID_AudioInputDeviceCategory), sound);
    const std::vector<std::thread::id> all = probes();
    ASSERT_EQ(all.size(), before + 4);
    EXPECT_EQ(all[before + 2], std::this_thread::get_id());
    EXPECT_EQ(all[before + 3], std::this_thread::get_id());
}

TEST_F(Cameras, OnlyNodesThatCaptureVideoAreListed)
{
    EXPECT_EQ(IndexOf("Virtual Camera"), 0);
    EXPECT_GT(IndexOf("Test MJPEG Camera"), 0);
    EXPECT_GT(IndexOf("Test YUYV Camera"), 0);
    // The node has the device class "Video/Source" like the cameras, so it is its V4L2
    // capabilities that must keep it out.
    EXPECT_EQ(IndexOf("Test Metadata Node"), -1);
}

TEST_F(Cameras, TheirCapabilitiesStartWithRgb24AtTheirOwnSizes)
{
    Ref<IBaseFilter> source;
    ASSERT_EQ(Bind(CLSID_VideoInputDeviceCategory, IndexOf("Test YUYV Camera"), source), S_OK);
    Ref<ICaptureGraphBuilder2> builder;
    ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                               builder.putVoid()),
              S_OK);
    Ref<IAMStreamConfig> config;
    ASSERT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source.get(), IID_IAMStreamConfig,
                                     config.putVoid()),
              S_OK);
    int count = 0, size = 0;
    ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
    std::vector<std::string> seen;
    for (int i = 0; i < count; ++i) {
        AM_MEDIA_TYPE* mt = nullptr;
        VIDEO_STREAM_CONFIG_CAPS scc;
        ASSERT_EQ(config->GetStreamCaps(i, &mt, reinterpret_cast<BYTE*>(&scc)), S_OK);
        // A reference into the format block, so it is used up before the type is deleted at the
        // end of the round.
        const auto& bih = VideoInfo(mt)->bmiHeader;
        seen.push_back((mt->subtype == MEDIASUBTYPE_RGB24 ? "RGB24 " : "other ") + std::to_string(bih.biWidth) + "x" +
                       std::to_string(bih.biHeight));
        if (i == 0) {
            // The unit is 100 ns, so 333333 is 1/30 s; 15 frames a second would give 666666.
            EXPECT_EQ(VideoInfo(mt)->AvgTimePerFrame, 333333);  // the faster of 30 and 15
        }
        DeleteMediaType(mt);
    }
    // Its own sizes, then the usual ones it lacks (made from its nearest mode), then its own formats.
    EXPECT_EQ(seen, (std::vector<std::string>{"RGB24 640x480", "RGB24 320x240", "RGB24 800x600", "other 640x480",
                                              "other 320x240"}));
}

TEST_F(Cameras, ACameraOf25FramesASecondRecordsAFileOf25)
{
    // The fixture for the cameras has no folder, unlike the one for recordings.
    TempFolder folder;
    const std::string path = folder.File("25.avi");
    Recording r;
    r.camera = IndexOf("Test Wide Camera");
    r.width = 320;
    r.height = 240;  // from its 640 x 480 mode, which runs at 25
    double seconds = 0;
    Record(path, r, &seconds);
    const Avi avi = ReadAviFile(path);
    ASSERT_TRUE(avi.riff);
    // In microseconds: 1000000 / 25. A file written at 30 would say 33333.
    EXPECT_EQ(avi.microSecPerFrame, 40000u);
    // The file's time is the time recorded: no frames made up to reach another rate.
    EXPECT_NEAR(avi.totalFrames / 25.0, seconds, 0.4);
}

TEST_F(Cameras, SizesTheyLackComeCroppedNotDistorted)
{
    // videotestsrc's ball is 38 pixels across at any size; filling the asked
    // size from the mode scales it by the larger of the two ratios.
    struct Case {
        const char* camera;
        int width, height;
        // The larger ratio fills the size asked for, the rest is cut off. From 1280 x 720 to 640 x
        // 480 the ratios are 0.5 and 0.667, so the ball is about 25 pixels across. Fitted in whole
        // with bars it would be 19, outside the 3 pixels allowed.
        double scale;
    } cases[] = {
        {"Test MJPEG Camera", 640, 480, 480.0 / 720},  // from 1280x720, the sides cut off
        {"Test YUYV Camera", 320, 240, 1.0},           // its own mode
        {"Test YUYV Camera", 800, 600, 800.0 / 640},   // beyond its modes: enlarged
        {"Test YUYV Camera", 640, 360, 1.0},           // from 640x480, top and bottom cut off
        {"Test Wide Camera", 320, 240, 0.5},           // from 640x480, its whole field, not cut from 640x360
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.camera) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        Graph g;
        ASSERT_EQ(g.BuildPreview(c.width, c.height, IndexOf(c.camera)), S_OK);
        ASSERT_TRUE(SUCCEEDED(g.Run()));
        ASSERT_TRUE(g.frames.WaitFor(1));
        // The ball stays round (as wide as high) and is cropped to fill, not
        // letterboxed (which would make it smaller).
        bool measured = false;
        // The ball moves, so it touches an edge in some frames and BallBox refuses them. Up to 30
        // fresh frames are tried before the case fails.
        for (int tries = 0; tries < 30 && !measured; ++tries) {
            ASSERT_TRUE(g.frames.WaitFor(g.frames.Count() + 1));
            const auto frame = g.frames.Last();
            ASSERT_EQ(frame.size(), static_cast<std::size_t>(c.width * c.height * 3));
            int w = 0, h = 0;
            if (BallBox(frame, c.width, c.height, w, h)) {
                measured = true;
                // Width and height are compared first: a picture stretched to the new shape would
                // make the ball oval.
                EXPECT_NEAR(w, h, 3) << w << "x" << h;
                EXPECT_NEAR(h, 38 * c.scale, 3) << w << "x" << h;
            }
        }
        EXPECT_TRUE(measured);
    }
}

// ---- the fake device registry ---------------------------------------------

TEST_F(DirectShow, FakesReplaceACategory)
{
    FakeDevice unnamed;
    // Without a name the property bag's Read fails, which Names shows as an empty entry.
    unnamed.friendlyName = std::nullopt;
    FakeDevice named;
    named.friendlyName = "Fake Cam";
    InstallFakeDevices(CLSID_VideoInputDeviceCategory, {named, unnamed});
    EXPECT_EQ(Names(CLSID_VideoInputDeviceCategory), (std::vector<std::string>{"Fake Cam", ""}));
    // Other categories keep their devices.
    EXPECT_EQ(Names(CLSID_AudioInputDeviceCategory).at(0), "Virtual Microphone");

    // An empty list of fakes means a category without devices. It does not bring the real ones
    // back; ClearFakeDevices does that.
    InstallFakeDevices(CLSID_VideoInputDeviceCategory, {});
    Ref<IEnumMoniker> monikers;
    EXPECT_EQ(Enumerate(CLSID_VideoInputDeviceCategory, monikers), S_FALSE);
    EXPECT_FALSE(monikers);

    // An enumerator that fails is different from an empty category: it gives an error here, not
    // S_FALSE.
    FailClassEnumerator(CLSID_AudioCompressorCategory, true);
    EXPECT_TRUE(FAILED(Enumerate(CLSID_AudioCompressorCategory, monikers)));
    FailClassEnumerator(CLSID_AudioCompressorCategory, false);
    EXPECT_EQ(Enumerate(CLSID_AudioCompressorCategory, monikers), S_OK);

    FailDeviceEnumeratorCreation(true);
    // Not null at first, so the null found afterwards was written by the failing call.
    void* devices = reinterpret_cast<void*>(1);
    EXPECT_TRUE(FAILED(
        CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum, &devices)));
    EXPECT_EQ(devices, nullptr);
    // Also takes back the failure set above, otherwise Names could not get an enumerator and the
    // list would be empty.
    ClearFakeDevices();
    EXPECT_EQ(Names(CLSID_VideoInputDeviceCategory).at(0), "Virtual Camera");
}

TEST_F(DirectShow, FakeCamerasBehaveAsDescribed)
{
    FakeDevice failing;
    failing.bindFails = true;
    FakeDevice oddCaps;
    // Differs from the 128 bytes of the real structure, the case that SetCaptureSize turns down.
    oddCaps.capabilitySize = 100;
    FakeDevice noRgb;
    noRgb.offersRgb24 = false;
    InstallFakeDevices(CLSID_VideoInputDeviceCategory, {failing, oddCaps, noRgb});

    Ref<IBaseFilter> source;
    EXPECT_TRUE(FAILED(Bind(CLSID_VideoInputDeviceCategory, 0, source)));
    EXPECT_FALSE(source);

    Ref<ICaptureGraphBuilder2> builder;
    ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                               builder.putVoid()),
              S_OK);
    for (int index : {1, 2}) {
        // The same reference serves both rounds; put() inside Bind releases the camera of the
        // round before.
        ASSERT_EQ(Bind(CLSID_VideoInputDeviceCategory, index, source), S_OK);
        Ref<IAMStreamConfig> config;
        ASSERT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source.get(), IID_IAMStreamConfig,
                                         config.putVoid()),
                  S_OK);
        int count = 0, size = 0;
        ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
        bool rgb = false;
        // 16 bytes more than the source says it needs, all set to 0xEE. If the byte right after
        // the stated size has changed, GetStreamCaps wrote too much.
        std::vector<BYTE> scc(static_cast<std::size_t>(size) + 16, 0xEE);
        for (int i = 0; i < count; ++i) {
            AM_MEDIA_TYPE* mt = nullptr;
            ASSERT_EQ(config->GetStreamCaps(i, &mt, scc.data()), S_OK);
            rgb = rgb || mt->subtype == MEDIASUBTYPE_RGB24;
            DeleteMediaType(mt);
            EXPECT_EQ(scc[static_cast<std::size_t>(size)], 0xEE);  // nothing beyond the size told
        }
        if (index == 1) {
            EXPECT_EQ(size, 100);
            EXPECT_TRUE(rgb);
        } else {
            EXPECT_EQ(size, 128);
            EXPECT_FALSE(rgb);
            EXPECT_GE(count, 1);
        }
    }
}

TEST_F(DirectShow, FakeCameraFramesFollowTheirDescription)
{
    FakeDevice refuses;
    // This camera accepts the request for 640 x 480, so BuildPreview succeeds, but goes on sending
    // its native 320 x 240.
    refuses.refusesSize = true;
    refuses.nativeWidth = 320;
    refuses.nativeHeight = 240;
    FakeDevice stalls;
    stalls.stallAfterSeconds = 0.5;
    InstallFakeDevices(CLSID_VideoInputDeviceCategory, {refuses, stalls});
    {
        Graph g;
        ASSERT_EQ(g.BuildPreview(640, 480, 0), S_OK);
        ASSERT_TRUE(SUCCEEDED(g.Run()));
        ASSERT_TRUE(g.frames.WaitFor(3));
        g.Release();
        // Read without the lock, as the graph has been released and no callback can come any more.
        for (long length : g.frames.lengths) EXPECT_EQ(length, 320 * 240 * 3);
    }
    Graph g;
    ASSERT_EQ(g.BuildPreview(640, 480, 1), S_OK);
    ASSERT_TRUE(SUCCEEDED(g.Run()));
    // About half a second of frames, then none: the last of them awaited however slow the
    // machine (a sanitizer's build on a loaded one hands them on a second late).
    int atStall = -1;
    // Two counts 400 ms apart that are equal mean the camera has stopped. At least one frame is
    // required, so that a slow start is not taken for the stall. If the deadline passes, `atStall`
    // stays -1 and the check below fails.
    for (const auto deadline = std::chrono::steady_clock::now() + 6s; std::chrono::steady_clock::now() < deadline;) {
        const int seen = g.frames.Count();
        std::this_thread::sleep_for(400ms);
        if (seen > 0 && g.frames.Count() == seen) {
            atStall = seen;
            break;
        }
    }
    // Half a second at 30 a second is about 15 frames; the bounds leave ten on either side.
    EXPECT_GE(atStall, 5);
    EXPECT_LE(atStall, 25);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(g.frames.Count(), atStall);
}

TEST_F(DirectShow, FakeCompressorsThatRefuseInputCannotBeConnected)
{
    FakeDevice refusing;
    refusing.refusesInput = true;
    FakeDevice willing;
    // The refusing fake is index 0 and the willing one index 1 in both categories, which gives the
    // indexes of the arrays below their meaning.
    InstallFakeDevices(CLSID_VideoCompressorCategory, {refusing, willing});
    InstallFakeDevices(CLSID_AudioCompressorCategory, {refusing, willing});
    Graph g;
    ASSERT_EQ(g.Build(), S_OK);
    TempFolder folder;
    Ref<IBaseFilter> mux;
    ASSERT_EQ(g.builder->SetOutputFileName(&MEDIASUBTYPE_Avi, Wide(folder.File("f.avi")).c_str(), mux.put(), nullptr),
              S_OK);
    Ref<IBaseFilter> video[2], audio[2], microphone;
    ASSERT_EQ(Bind(CLSID_AudioInputDeviceCategory, 0, microphone), S_OK);
    ASSERT_EQ(g.graph->AddFilter(microphone.get(), u"Audio Capture"), S_OK);
    ASSERT_EQ(g.graph->Connect(NthPin(g.source.get(), PINDIR_OUTPUT, 0).get(),
                               NthPin(g.grabber.get(), PINDIR_INPUT, 0).get()),
              S_OK);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(Bind(CLSID_VideoCompressorCategory, i, video[i]), S_OK);
        ASSERT_EQ(Bind(CLSID_AudioCompressorCategory, i, audio[i]), S_OK);
        // A filter may be added without a name, and several of them may be.
        ASSERT_EQ(g.graph->AddFilter(video[i].get(), nullptr), S_OK);
        ASSERT_EQ(g.graph->AddFilter(audio[i].get(), nullptr), S_OK);
    }
    Ref<IPin> grabberOut = NthPin(g.grabber.get(), PINDIR_OUTPUT, 0);
    // The refusal must leave the grabber's output unconnected, because the next line connects the
    // same pin to the willing compressor.
    EXPECT_TRUE(FAILED(g.graph->Connect(grabberOut.get(), NthPin(video[0].get(), PINDIR_INPUT, 0).get())));
    EXPECT_EQ(g.graph->Connect(grabberOut.get(), NthPin(video[1].get(), PINDIR_INPUT, 0).get()), S_OK);
    EXPECT_TRUE(FAILED(g.builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, microphone.get(),
                                               audio[0].get(), mux.get())));
    // The failed attempt left the microphone free for the next one.
    EXPECT_EQ(g.builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, microphone.get(), audio[1].get(),
                                      mux.get()),
              S_OK);
}

}  // namespace
