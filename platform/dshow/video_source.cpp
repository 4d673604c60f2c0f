// Video capture source filters: one capture output pin with IAMStreamConfig.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "platform/dshow/control_set.h"
#include "platform/dshow/graph.h"
#include "platform/dshow/sources.h"
#include "platform/ole/olectl.h"

namespace dshow {

namespace {

constexpr int kMinSize = 16;
constexpr int kMaxSize = 4096;

struct Capability {
    GUID subtype;
    int width, height;
    WORD bitCount;
    DWORD compression;
    REFERENCE_TIME frameInterval;
};

GstCaps* RawCaps(int width, int height, const char* format = "I420")
{
    return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, format, "width", G_TYPE_INT, width, "height",
                               G_TYPE_INT, height, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
}

void SetCaps(GstElement* capsfilter, GstCaps* caps)
{
    g_object_set(capsfilter, "caps", caps, nullptr);
    gst_caps_unref(caps);
}

// The common part: IAMStreamConfig over a list of capabilities and a size, and
// the property pages of the device's own controls.
class VideoSource : public FilterBase, public IAMStreamConfig, public ISpecifyPropertyPages, public IDeviceControls {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return FilterBase::QueryInterface(riid, ppv); }
    ULONG AddRef() override { return FilterBase::AddRef(); }
    ULONG Release() override { return FilterBase::Release(); }
    HRESULT ExtraInterface(REFIID riid, void** ppv) override
    {
        if (m_controls == nullptr) return E_NOINTERFACE;
        if (riid == IID_ISpecifyPropertyPages) return Hand(static_cast<ISpecifyPropertyPages*>(this), ppv);
        if (riid == IID_IDeviceControls) return Hand(static_cast<IDeviceControls*>(this), ppv);
        return E_NOINTERFACE;
    }

    HRESULT GetPages(CAUUID* pPages) override
    {
        if (pPages == nullptr) return E_POINTER;
        *pPages = {0, nullptr};
        std::vector<CLSID> pages;
        for (const DeviceControl& c : m_controls->Controls())
            if (std::find(pages.begin(), pages.end(), c.page) == pages.end()) pages.push_back(c.page);
        if (pages.empty()) return S_OK;
        auto* array = static_cast<GUID*>(CoTaskMemAlloc(pages.size() * sizeof(GUID)));
        if (array == nullptr) return E_OUTOFMEMORY;
        std::copy(pages.begin(), pages.end(), array);
        *pPages = {static_cast<ULONG>(pages.size()), array};
        return S_OK;
    }

    HRESULT GetControls(std::vector<DeviceControl>* controls) override
    {
        if (controls == nullptr) return E_POINTER;
        *controls = m_controls->Controls();
        return S_OK;
    }
    HRESULT GetValue(ULONG id, LONG* value) override { return m_controls->Get(id, value) ? S_OK : E_FAIL; }
    HRESULT SetValue(ULONG id, LONG value) override { return m_controls->Set(id, value) ? S_OK : E_FAIL; }
    HRESULT IsActive(ULONG id) override { return m_controls->Active(id) ? S_OK : S_FALSE; }
    // IAMStreamConfig lives on the capture pin, as in DirectShow.
    HRESULT PinInterface(PinImpl& pin, REFIID riid, void** ppv) override
    {
        if (&pin == m_output && riid == IID_IAMStreamConfig) return Hand(static_cast<IAMStreamConfig*>(this), ppv);
        return E_NOINTERFACE;
    }

    HRESULT GetNumberOfCapabilities(int* piCount, int* piSize) override
    {
        if (piCount == nullptr || piSize == nullptr) return E_POINTER;
        *piCount = static_cast<int>(m_caps.size());
        *piSize = m_capabilitySize;
        return S_OK;
    }

    HRESULT GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) override
    {
        if (ppmt == nullptr || pSCC == nullptr) return E_POINTER;
        *ppmt = nullptr;
        if (iIndex < 0) return E_INVALIDARG;
        if (iIndex >= static_cast<int>(m_caps.size())) return S_FALSE;
        const Capability& cap = m_caps[static_cast<std::size_t>(iIndex)];

        auto* vih = static_cast<VIDEOINFOHEADER*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
        auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
        if (vih == nullptr || mt == nullptr) {
            CoTaskMemFree(vih);
            CoTaskMemFree(mt);
            return E_OUTOFMEMORY;
        }
        std::memset(vih, 0, sizeof *vih);
        const auto imageSize = static_cast<DWORD>(cap.width * cap.height * cap.bitCount / 8);
        vih->rcSource = {0, 0, cap.width, cap.height};
        vih->rcTarget = vih->rcSource;
        vih->AvgTimePerFrame = cap.frameInterval;
        vih->dwBitRate = static_cast<DWORD>(
            std::min<long long>(0xFFFFFFFFll, imageSize * 8ll * 10000000ll / std::max<long long>(1, cap.frameInterval)));
        BITMAPINFOHEADER& bih = vih->bmiHeader;
        bih.biSize = sizeof(BITMAPINFOHEADER);
        bih.biWidth = cap.width;
        bih.biHeight = cap.height;
        bih.biPlanes = 1;
        bih.biBitCount = cap.bitCount;
        bih.biCompression = cap.compression;
        bih.biSizeImage = imageSize;

        std::memset(mt, 0, sizeof *mt);
        mt->majortype = MEDIATYPE_Video;
        mt->subtype = cap.subtype;
        mt->bFixedSizeSamples = cap.subtype == MEDIASUBTYPE_MJPG ? FALSE : TRUE;
        mt->lSampleSize = cap.subtype == MEDIASUBTYPE_MJPG ? 0 : imageSize;
        mt->formattype = FORMAT_VideoInfo;
        mt->cbFormat = sizeof(VIDEOINFOHEADER);
        mt->pbFormat = reinterpret_cast<BYTE*>(vih);
        *ppmt = mt;

        // Written at the size GetNumberOfCapabilities reports, as the caller allocated.
        VIDEO_STREAM_CONFIG_CAPS scc{};
        scc.guid = FORMAT_VideoInfo;
        scc.InputSize = {cap.width, cap.height};
        scc.MinCroppingSize = scc.InputSize;
        scc.MaxCroppingSize = scc.InputSize;
        scc.CropGranularityX = scc.CropGranularityY = 1;
        scc.CropAlignX = scc.CropAlignY = 1;
        scc.MinOutputSize = m_fixedSize ? scc.InputSize : SIZE{kMinSize, kMinSize};
        scc.MaxOutputSize = m_fixedSize ? scc.InputSize : SIZE{kMaxSize, kMaxSize};
        scc.OutputGranularityX = scc.OutputGranularityY = m_fixedSize ? 0 : 2;
        scc.MinFrameInterval = scc.MaxFrameInterval = cap.frameInterval;
        scc.MinBitsPerSecond = scc.MaxBitsPerSecond = static_cast<LONG>(std::min<DWORD>(vih->dwBitRate, 0x7FFFFFFF));
        const auto size = static_cast<std::size_t>(std::max(0, m_capabilitySize));
        std::memset(pSCC, 0, size);
        std::memcpy(pSCC, &scc, std::min(size, sizeof scc));
        return S_OK;
    }

    HRESULT SetFormat(AM_MEDIA_TYPE* pmt) override
    {
        if (pmt == nullptr) return E_POINTER;
        if (!(pmt->majortype == MEDIATYPE_Video) || !(pmt->formattype == FORMAT_VideoInfo) ||
            pmt->pbFormat == nullptr || pmt->cbFormat < sizeof(VIDEOINFOHEADER))
            return VFW_E_INVALIDMEDIATYPE;
        if (Graph() != nullptr && Graph()->Running()) return VFW_E_NOT_STOPPED;
        BITMAPINFOHEADER bih;
        std::memcpy(&bih, pmt->pbFormat + offsetof(VIDEOINFOHEADER, bmiHeader), sizeof bih);
        // A negative height asks for a top-down picture of the same size.
        const int width = bih.biWidth;
        const int height = std::abs(bih.biHeight);
        if (width < kMinSize || height < kMinSize || width > kMaxSize || height > kMaxSize)
            return VFW_E_INVALIDMEDIATYPE;
        return ApplySize(width, height);
    }

protected:
    explicit VideoSource(GstElement* element) : FilterBase(element) {}

    void AddCapturePin(GstPad* pad)
    {
        m_output = &AddPin({PINDIR_OUTPUT, MediaKind::RawVideo, 0, PIN_CATEGORY_CAPTURE, MEDIATYPE_Video}, pad);
    }
    virtual HRESULT ApplySize(int width, int height) = 0;

    std::vector<Capability> m_caps;
    int m_capabilitySize = static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS));
    bool m_fixedSize = false;
    std::unique_ptr<ControlSet> m_controls;  // null: the device offers no pages

private:
    PinImpl* m_output = nullptr;
};

Capability Rgb24(int width, int height, REFERENCE_TIME interval)
{
    return {MEDIASUBTYPE_RGB24, width, height, 24, 0 /* BI_RGB */, interval};
}

constexpr REFERENCE_TIME kThirtyFps = 333333;
constexpr DWORD FourCC(char a, char b, char c, char d)
{
    return static_cast<DWORD>(a) | static_cast<DWORD>(b) << 8 | static_cast<DWORD>(c) << 16 |
           static_cast<DWORD>(d) << 24;
}

// videotestsrc (ball) -> capsfilter -> videobox (the white band on top) ->
// videobalance (its picture controls).
class SyntheticSource final : public VideoSource {
public:
    explicit SyntheticSource(const SyntheticCamera& camera) : VideoSource(gst_bin_new(nullptr)), m_camera(camera)
    {
        GstElement* test = MakeElement("videotestsrc");
        g_object_set(test, "is-live", TRUE, nullptr);
        gst_util_set_object_arg(G_OBJECT(test), "pattern", "ball");
        m_filter = MakeElement("capsfilter");
        m_box = MakeElement("videobox");
        gst_util_set_object_arg(G_OBJECT(m_box), "fill", "white");
        GstElement* balance = MakeElement("videobalance");
        gst_bin_add_many(GST_BIN(Element()), test, m_filter, m_box, balance, nullptr);
        gst_element_link_many(test, m_filter, m_box, balance, nullptr);
        GstPad* balanceSrc = gst_element_get_static_pad(balance, "src");
        if (camera.stallSeconds >= 0)
            gst_pad_add_probe(balanceSrc, GST_PAD_PROBE_TYPE_BUFFER, &SyntheticSource::Stall, this, nullptr);
        AddCapturePin(AddGhostPad(Element(), "src", balanceSrc));
        gst_object_unref(balanceSrc);
        if (camera.offersPropertyPages) m_controls = NewBalanceControls(balance);

        m_capabilitySize = camera.capabilitySize;
        const int w = camera.width, h = camera.height;
        if (camera.offersRgb24) {
            m_caps.push_back(Rgb24(w, h, kThirtyFps));
            for (const SIZE size : {SIZE{320, 240}, SIZE{640, 480}, SIZE{800, 600}, SIZE{1280, 720}})
                if (size.cx != w || size.cy != h) m_caps.push_back(Rgb24(size.cx, size.cy, kThirtyFps));
        }
        m_caps.push_back({MEDIASUBTYPE_YUY2, w, h, 16, FourCC('Y', 'U', 'Y', '2'), kThirtyFps});
        m_fixedSize = camera.refusesSize;
        Resize(w, h);
    }

    long ForcedFrameLength() const override { return m_camera.frameLength; }

protected:
    HRESULT ApplySize(int width, int height) override
    {
        // A camera that refuses sizes answers as if it took one and goes on.
        if (!m_camera.refusesSize) Resize(width, height);
        return S_OK;
    }

private:
    void Resize(int width, int height)
    {
        const int band = SyntheticBandRows(height);
        // Painted as the 24-bit frames the program takes, so nothing converts them on the way.
        GstCaps* caps = RawCaps(width, height - band, "BGR");
        gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION, 30, 1, nullptr);
        SetCaps(m_filter, caps);
        g_object_set(m_box, "top", -band, nullptr);
    }

    static GstPadProbeReturn Stall(GstPad* pad, GstPadProbeInfo* info, gpointer self)
    {
        auto* source = static_cast<SyntheticSource*>(self);
        const GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!GST_BUFFER_PTS_IS_VALID(buffer)) return GST_PAD_PROBE_OK;
        const GstClockTime pts = GST_BUFFER_PTS(buffer);
        if (source->m_firstPts == GST_CLOCK_TIME_NONE) source->m_firstPts = pts;
        const double seconds = static_cast<double>(pts - source->m_firstPts) / GST_SECOND;
        if (seconds < source->m_camera.stallSeconds) return GST_PAD_PROBE_OK;
        // An unplugged camera sends nothing and costs nothing: the source is held back,
        // waking only now and then so that an end of stream or a flush gets through.
        constexpr int kHoldMs = 200, kSliceMs = 20;
        for (int held = 0; held < kHoldMs && !GST_PAD_IS_FLUSHING(pad); held += kSliceMs) g_usleep(kSliceMs * 1000);
        return GST_PAD_PROBE_DROP;
    }

    SyntheticCamera m_camera;
    GstElement* m_filter = nullptr;
    GstElement* m_box = nullptr;
    GstClockTime m_firstPts = GST_CLOCK_TIME_NONE;  // streaming thread only
};

// One way the device can deliver: a format at a size and frame rate.
struct Mode {
    bool jpeg = false;
    std::string format;  // raw formats
    int width = 0, height = 0;
    int fpsN = 30, fpsD = 1;
    int parN = 1, parD = 1;  // pixel shape, square unless the device says otherwise
};

// The best rate up to 30 frames per second (else the slowest) from a caps field.
void PickRate(const GValue* rate, Mode& mode)
{
    std::vector<std::pair<int, int>> rates;
    auto add = [&](const GValue* v) {
        if (v != nullptr && GST_VALUE_HOLDS_FRACTION(v))
            rates.emplace_back(gst_value_get_fraction_numerator(v), gst_value_get_fraction_denominator(v));
    };
    if (rate == nullptr) return;
    if (GST_VALUE_HOLDS_LIST(rate)) {
        for (guint i = 0; i < gst_value_list_get_size(rate); ++i) add(gst_value_list_get_value(rate, i));
    } else if (GST_VALUE_HOLDS_FRACTION_RANGE(rate)) {
        const GValue* low = gst_value_get_fraction_range_min(rate);
        const GValue* high = gst_value_get_fraction_range_max(rate);
        add(low);
        add(high);
        const double lo = static_cast<double>(gst_value_get_fraction_numerator(low)) /
                          std::max(1, gst_value_get_fraction_denominator(low));
        const double hi = static_cast<double>(gst_value_get_fraction_numerator(high)) /
                          std::max(1, gst_value_get_fraction_denominator(high));
        if (lo <= 30 && hi >= 30) rates.emplace_back(30, 1);
    } else {
        add(rate);
    }
    double chosen = -1;
    for (const auto& [n, d] : rates) {
        if (n <= 0 || d <= 0) continue;
        const double fps = static_cast<double>(n) / d;
        const bool better = chosen < 0 || (fps <= 30.5 ? (chosen > 30.5 || fps > chosen) : (chosen > 30.5 && fps < chosen));
        if (better) {
            chosen = fps;
            mode.fpsN = n;
            mode.fpsD = d;
        }
    }
}

int IntField(const GstStructure* s, const char* name)
{
    const GValue* v = gst_structure_get_value(s, name);
    if (v == nullptr) return 0;
    if (G_VALUE_HOLDS_INT(v)) return g_value_get_int(v);
    if (GST_VALUE_HOLDS_INT_RANGE(v)) return gst_value_get_int_range_max(v);
    return 0;
}

std::vector<Mode> ModesOf(GstCaps* caps)
{
    std::vector<Mode> modes;
    if (caps == nullptr) return modes;
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        const GstStructure* s = gst_caps_get_structure(caps, i);
        Mode mode;
        if (gst_structure_has_name(s, "image/jpeg")) {
            mode.jpeg = true;
        } else if (gst_structure_has_name(s, "video/x-raw")) {
            const gchar* format = gst_structure_get_string(s, "format");
            if (format == nullptr) continue;  // a list of formats: skip the rare case
            mode.format = format;
        } else {
            continue;
        }
        mode.width = IntField(s, "width");
        mode.height = IntField(s, "height");
        if (mode.width < kMinSize || mode.height < kMinSize) continue;
        PickRate(gst_structure_get_value(s, "framerate"), mode);
        int parN = 0, parD = 0;
        if (gst_structure_get_fraction(s, "pixel-aspect-ratio", &parN, &parD) && parN > 0 && parD > 0) {
            mode.parN = parN;
            mode.parD = parD;
        }
        modes.push_back(mode);
    }
    return modes;
}

constexpr std::pair<int, int> kUsualSizes[] = {{320, 240}, {640, 480}, {800, 600}};

// The nearest mode: of those that cover the size (so the picture is only ever
// reduced) one of the size's shape first, so nothing of the camera's field is
// cut off, then the smallest; else the largest; at equal size the faster, then raw.
const Mode& NearestMode(const std::vector<Mode>& modes, int width, int height)
{
    const Mode* best = &modes.front();
    auto key = [&](const Mode& m) {
        const bool covers = m.width >= width && m.height >= height;
        const bool sameShape = static_cast<long long>(m.width) * m.parN * height ==
                               static_cast<long long>(m.height) * m.parD * width;
        const long long area = static_cast<long long>(m.width) * m.height;
        const double fps = static_cast<double>(m.fpsN) / m.fpsD;
        return std::make_tuple(covers ? 0 : 1, covers && !sameShape ? 1 : 0, covers ? area : -area,
                               -std::min(fps, 30.5), m.jpeg ? 1 : 0);
    };
    for (const Mode& m : modes)
        if (key(m) < key(*best)) best = &m;
    return *best;
}

// A real camera: its element, its mode, then crop-to-fill and scale to the size
// asked, so the picture is never distorted (the parts beyond the asked shape
// are cut off evenly on both sides).
class DeviceSource final : public VideoSource {
public:
    DeviceSource(GstDevice* device, std::vector<Mode> modes)
        : VideoSource(gst_bin_new(nullptr)), m_device(GST_DEVICE(gst_object_ref(device))), m_modes(std::move(modes))
    {
        m_ghost = gst_ghost_pad_new_no_target("src", GST_PAD_SRC);
        gst_element_add_pad(Element(), m_ghost);
        AddCapturePin(m_ghost);
        std::vector<std::pair<int, int>> sizes;
        for (const Mode& m : m_modes)
            if (std::find(sizes.begin(), sizes.end(), std::make_pair(m.width, m.height)) == sizes.end())
                sizes.emplace_back(m.width, m.height);
        const std::vector<std::pair<int, int>> ownSizes = sizes;
        // The sizes webcam programs ask for, as a camera's driver offers them on
        // Windows: made from the nearest mode, the whole field cut to 4:3 only
        // where the mode is wider.
        for (const auto& usual : kUsualSizes)
            if (std::find(sizes.begin(), sizes.end(), usual) == sizes.end()) sizes.push_back(usual);
        for (const auto& [w, h] : sizes) {
            const Mode& m = NearestMode(m_modes, w, h);
            m_caps.push_back(Rgb24(w, h, 10000000ll * m.fpsD / m.fpsN));
        }
        for (const Mode& m : m_modes) {
            const REFERENCE_TIME interval = 10000000ll * m.fpsD / m.fpsN;
            if (m.jpeg)
                m_caps.push_back({MEDIASUBTYPE_MJPG, m.width, m.height, 24, FourCC('M', 'J', 'P', 'G'), interval});
            else if (m.format == "YUY2")
                m_caps.push_back({MEDIASUBTYPE_YUY2, m.width, m.height, 16, FourCC('Y', 'U', 'Y', '2'), interval});
        }
        const bool vga = std::find(ownSizes.begin(), ownSizes.end(), std::make_pair(640, 480)) != ownSizes.end();
        m_ok = Build(vga ? 640 : ownSizes.front().first, vga ? 480 : ownSizes.front().second);
        const std::string node = DeviceNode(device);
        if (!node.empty()) m_controls = NewV4l2Controls(node);
    }
    ~DeviceSource() override { gst_object_unref(m_device); }

    bool Usable() const { return m_ok; }

protected:
    HRESULT ApplySize(int width, int height) override { return Build(width, height) ? S_OK : E_FAIL; }

private:
    bool Build(int width, int height)
    {
        GstBin* bin = GST_BIN(Element());
        gst_ghost_pad_set_target(GST_GHOST_PAD(m_ghost), nullptr);
        for (GstElement* old : m_chain) {
            gst_element_set_state(old, GST_STATE_NULL);
            gst_bin_remove(bin, old);
        }
        m_chain.clear();

        const Mode& mode = NearestMode(m_modes, width, height);
        GstElement* source = gst_device_create_element(m_device, nullptr);
        if (source == nullptr) return false;
        GstCaps* modeCaps = mode.jpeg ? gst_caps_new_empty_simple("image/jpeg")
                                      : gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING,
                                                            mode.format.c_str(), nullptr);
        // The pixel shape is fixed too: left open, a source could choose one that
        // lets the scaler keep the picture's shape without the crop below.
        gst_caps_set_simple(modeCaps, "width", G_TYPE_INT, mode.width, "height", G_TYPE_INT, mode.height,
                            "framerate", GST_TYPE_FRACTION, mode.fpsN, mode.fpsD, "pixel-aspect-ratio",
                            GST_TYPE_FRACTION, mode.parN, mode.parD, nullptr);
        GstElement* modeFilter = MakeElement("capsfilter");
        SetCaps(modeFilter, modeCaps);
        m_chain = {source, modeFilter};
        if (mode.jpeg) m_chain.push_back(MakeElement("jpegdec"));

        // Crop to the asked shape (in displayed proportions), evenly, on even pixel counts.
        int cropX = 0, cropY = 0;
        const long long shownWidth = static_cast<long long>(mode.width) * mode.parN;  // in 1/parD units
        const long long shownHeight = static_cast<long long>(mode.height) * mode.parD;
        if (shownWidth * height > static_cast<long long>(width) * shownHeight)
            cropX = mode.width - static_cast<int>(shownHeight * width / height / mode.parN);
        else
            cropY = mode.height - static_cast<int>(shownWidth * height / width / mode.parD);
        GstElement* crop = MakeElement("videocrop");
        g_object_set(crop, "left", (cropX / 2) & ~1, "right", cropX - ((cropX / 2) & ~1), "top", (cropY / 2) & ~1,
                     "bottom", cropY - ((cropY / 2) & ~1), nullptr);
        GstElement* scale = MakeElement("videoscale");
        GstElement* convert = MakeElement("videoconvert");
        GstElement* outFilter = MakeElement("capsfilter");
        SetCaps(outFilter, RawCaps(width, height));
        m_chain.insert(m_chain.end(), {crop, scale, convert, outFilter});
        if (std::find(m_chain.begin(), m_chain.end(), nullptr) != m_chain.end()) {
            // A plugin is missing: drop what was made.
            for (GstElement* e : m_chain)
                if (e != nullptr) gst_object_unref(gst_object_ref_sink(e));
            m_chain.clear();
            return false;
        }
        for (GstElement* e : m_chain) gst_bin_add(bin, e);
        for (std::size_t i = 0; i + 1 < m_chain.size(); ++i)
            if (!gst_element_link(m_chain[i], m_chain[i + 1])) return false;
        GstPad* last = gst_element_get_static_pad(outFilter, "src");
        const bool ok = gst_ghost_pad_set_target(GST_GHOST_PAD(m_ghost), last);
        gst_object_unref(last);
        return ok;
    }

    // The V4L2 node behind a monitored camera, or empty for other kinds.
    static std::string DeviceNode(GstDevice* device)
    {
        GstStructure* properties = gst_device_get_properties(device);
        if (properties == nullptr) return {};
        const gchar* path = gst_structure_get_string(properties, "device.path");
        if (path == nullptr) path = gst_structure_get_string(properties, "api.v4l2.path");
        std::string node = path != nullptr && g_str_has_prefix(path, "/dev/video") ? path : "";
        gst_structure_free(properties);
        return node;
    }

    GstDevice* m_device;
    std::vector<Mode> m_modes;
    GstPad* m_ghost = nullptr;
    std::vector<GstElement*> m_chain;
    bool m_ok = false;
};

}  // namespace

int SyntheticBandRows(int height) { return std::max(2, (height / 8) & ~1); }

IBaseFilter* NewSyntheticCamera(const SyntheticCamera& camera)
{
    EnsureGstreamer();
    if (!HaveElement("videotestsrc") || !HaveElement("videobox") || !HaveElement("videobalance")) return nullptr;
    return new SyntheticSource(camera);
}

IBaseFilter* NewDeviceCamera(GstDevice* device)
{
    GstCaps* caps = gst_device_get_caps(device);
    std::vector<Mode> modes = ModesOf(caps);
    if (caps != nullptr) gst_caps_unref(caps);
    if (modes.empty()) return nullptr;
    auto* source = new DeviceSource(device, std::move(modes));
    if (!source->Usable()) {
        source->Release();
        return nullptr;
    }
    return source;
}

}  // namespace dshow
