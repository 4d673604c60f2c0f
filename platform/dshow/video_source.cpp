// The video source base: IAMStreamConfig over its capabilities and the pages
// of the device's own controls.
#include "platform/dshow/video_source.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace dshow {

// Gives a video source its stream configuration and control pages, leaving the actual size change
// to the derived class. That class fills m_caps, may set m_controls, and calls AddCapturePin so
// that PinInterface can recognise its pin. A caller asks GetNumberOfCapabilities for the count and
// structure size, fetches entries with GetStreamCaps, and passes a media type to SetFormat, which
// checks it and calls ApplySize. The control methods forward to m_controls.
GstCaps* RawCaps(int width, int height, const char* format)
{
    return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, format, "width", G_TYPE_INT, width, "height",
                               G_TYPE_INT, height, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
}

// The property takes its own reference, so the caller's is released here; the caller must not use
// caps afterwards.
void SetCaps(GstElement* capsfilter, GstCaps* caps)
{
    g_object_set(capsfilter, "caps", caps, nullptr);
    gst_caps_unref(caps);
}

Capability Rgb24(int width, int height, REFERENCE_TIME interval)
{
    return {MEDIASUBTYPE_RGB24, width, height, 24, 0 /* BI_RGB */, interval};
}

// Both interfaces are refused without m_controls, which is why the methods behind them use it
// without a null test.
HRESULT VideoSource::ExtraInterface(REFIID riid, void** ppv)
{
    if (m_controls == nullptr) return E_NOINTERFACE;
    if (riid == IID_ISpecifyPropertyPages) return Hand(static_cast<ISpecifyPropertyPages*>(this), ppv);
    if (riid == IID_IDeviceControls) return Hand(static_cast<IDeviceControls*>(this), ppv);
    return E_NOINTERFACE;
}

// Lists each page once, in the order its first control appears. The caller frees the array with
// CoTaskMemFree; with no controls the result is S_OK, a count of 0 and a null array.
HRESULT VideoSource::GetPages(CAUUID* pPages)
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

HRESULT VideoSource::GetControls(std::vector<DeviceControl>* controls)
{
    if (controls == nullptr) return E_POINTER;
    *controls = m_controls->Controls();
    return S_OK;
}

HRESULT VideoSource::GetValue(ULONG id, LONG* value) { return m_controls->Get(id, value) ? S_OK : E_FAIL; }
HRESULT VideoSource::SetValue(ULONG id, LONG value) { return m_controls->Set(id, value) ? S_OK : E_FAIL; }
// S_FALSE is a success code too, so callers must compare with S_OK rather than use SUCCEEDED.
HRESULT VideoSource::IsActive(ULONG id) { return m_controls->Active(id) ? S_OK : S_FALSE; }
// The pin is matched by address; until AddCapturePin has run, m_output is null and no pin matches.
HRESULT VideoSource::PinInterface(PinImpl& pin, REFIID riid, void** ppv)
{
    if (&pin == m_output && riid == IID_IAMStreamConfig) return Hand(static_cast<IAMStreamConfig*>(this), ppv);
    return E_NOINTERFACE;
}

HRESULT VideoSource::GetNumberOfCapabilities(int* piCount, int* piSize)
{
    if (piCount == nullptr || piSize == nullptr) return E_POINTER;
    *piCount = static_cast<int>(m_caps.size());
    *piSize = m_capabilitySize;
    return S_OK;
}

// Returns one capability as a media type and a VIDEO_STREAM_CONFIG_CAPS. The caller owns the
// result and frees pbFormat as well as the type itself. An index past the end gives S_FALSE, so a
// loop can run until then.
HRESULT VideoSource::GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC)
{
    if (ppmt == nullptr || pSCC == nullptr) return E_POINTER;
    *ppmt = nullptr;
    if (iIndex < 0) return E_INVALIDARG;
    if (iIndex >= static_cast<int>(m_caps.size())) return S_FALSE;
    const Capability& cap = m_caps[static_cast<std::size_t>(iIndex)];

    auto* vih = static_cast<VIDEOINFOHEADER*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
    auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    // Either allocation may have failed; CoTaskMemFree accepts null, so both are released without
    // a test.
    if (vih == nullptr || mt == nullptr) {
        CoTaskMemFree(vih);
        CoTaskMemFree(mt);
        return E_OUTOFMEMORY;
    }
    std::memset(vih, 0, sizeof *vih);
    // Bytes per picture: 640 x 480 at 24 bits gives 921600.
    const auto imageSize = static_cast<DWORD>(cap.width * cap.height * cap.bitCount / 8);
    vih->rcSource = {0, 0, cap.width, cap.height};
    vih->rcTarget = vih->rcSource;
    vih->AvgTimePerFrame = cap.frameInterval;
    // Intervals are in 100 ns units, so 10000000 / interval is the frame rate: 921600 bytes at
    // 333333 gives 221184221 bits per second. The sum is done in 64 bits and capped to fit a
    // DWORD, and an interval of 0 counts as 1 to avoid dividing by zero.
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
    // MJPG pictures vary in length, so they are not declared fixed and their sample size is 0.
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
    // A fixed-size source offers just this size; others offer kMinSize to kMaxSize in steps of 2.
    scc.MinOutputSize = m_fixedSize ? scc.InputSize : SIZE{kMinSize, kMinSize};
    scc.MaxOutputSize = m_fixedSize ? scc.InputSize : SIZE{kMaxSize, kMaxSize};
    scc.OutputGranularityX = scc.OutputGranularityY = m_fixedSize ? 0 : 2;
    scc.MinFrameInterval = scc.MaxFrameInterval = cap.frameInterval;
    // This field is a signed LONG, so the rate is capped again at its largest value.
    scc.MinBitsPerSecond = scc.MaxBitsPerSecond = static_cast<LONG>(std::min<DWORD>(vih->dwBitRate, 0x7FFFFFFF));
    const auto size = static_cast<std::size_t>(std::max(0, m_capabilitySize));
    std::memset(pSCC, 0, size);
    // Copies no more than the reported size; if that is larger than the structure, the rest stays
    // zero from the memset.
    std::memcpy(pSCC, &scc, std::min(size, sizeof scc));
    return S_OK;
}

// Only the width and height are taken from the media type; its subtype, bit count and frame
// interval are not looked at.
HRESULT VideoSource::SetFormat(AM_MEDIA_TYPE* pmt)
{
    if (pmt == nullptr) return E_POINTER;
    if (!(pmt->majortype == MEDIATYPE_Video) || !(pmt->formattype == FORMAT_VideoInfo) ||
        pmt->pbFormat == nullptr || pmt->cbFormat < sizeof(VIDEOINFOHEADER))
        return VFW_E_INVALIDMEDIATYPE;
    // The size cannot change under a running graph; a filter not yet in a graph may be set freely.
    if (Graph() != nullptr && Graph()->Running()) return VFW_E_NOT_STOPPED;
    BITMAPINFOHEADER bih;
    // Copied out of the byte block, so the header can be read without relying on the block's
    // alignment.
    std::memcpy(&bih, pmt->pbFormat + offsetof(VIDEOINFOHEADER, bmiHeader), sizeof bih);
    // A negative height asks for a top-down picture of the same size.
    const int width = bih.biWidth;
    const int height = std::abs(bih.biHeight);
    // Also turns away zero and negative widths, so ApplySize gets both sides within kMinSize to
    // kMaxSize.
    if (width < kMinSize || height < kMinSize || width > kMaxSize || height > kMaxSize)
        return VFW_E_INVALIDMEDIATYPE;
    return ApplySize(width, height);
}

// Derived classes call this once their pad exists; m_output only points at the pin that AddPin
// returns.
void VideoSource::AddCapturePin(GstPad* pad)
{
    m_output = &AddPin({PINDIR_OUTPUT, MediaKind::RawVideo, 0, PIN_CATEGORY_CAPTURE, MEDIATYPE_Video}, pad);
}

}  // namespace dshow
