// The preview graph: capture source, Sample Grabber, Null Renderer; the frame wait.
#include "capture/capture_graph.h"

#include <cstdlib>

#include "platform/com/com_ptr.h"
#include "platform/win32/input.h"
#include "platform/win32/synchapi.h"

namespace {

// How long a frame may be awaited before the device counts as lost.
constexpr DWORD kFrameWaitMs = 1502;
static_assert(sizeof(std::atomic<bool>) == sizeof(bool), "the request is waited on as a plain bool");

}  // namespace

CCaptureGraph::CCaptureGraph()
    : m_bDeviceLost(false),
      m_bAudioFallback(false),
      m_pSource(nullptr),
      m_pGraph(nullptr),
      m_pGrabberFilter(nullptr),
      m_nCapWidth(0),
      m_nCapHeight(0),
      m_bComInitialized(false)
{
}

CCaptureGraph::~CCaptureGraph()
{
    StopGraph();
    // StopGraph returns at once when no start initialised COM, yet the callback can have been fed
    // without a graph, so the buffer is freed here too. After a full StopGraph the pointer is null
    // and free does nothing.
    std::free(m_grabberCB.m_pGrabBuf);
    m_grabberCB.m_pGrabBuf = nullptr;
    m_grabberCB.m_nGrabBufSize = 0;
    m_grabberCB.m_nFrameLength = 0;
}

// Returns a string the caller must free with SysFreeString, or null when the device has no
// readable name. The VARIANT is not cleared, because its string is what is handed over.
BSTR ReadFriendlyName(IMoniker* pMoniker)
{
    IPropertyBag* pBag = nullptr;
    if (FAILED(pMoniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&pBag))))
        return nullptr;
    VARIANT var;
    VariantInit(&var);
    var.vt = VT_BSTR;
    BSTR name = nullptr;
    if (pBag->Read(u"FriendlyName", &var, nullptr) == S_OK) name = var.bstrVal;
    pBag->Release();
    return name;
}

// Frees the format block, the attached object and the structure itself, so it is only for types
// allocated with CoTaskMemAlloc, not for one on the stack as in CreateSampleGrabber. Null is
// accepted.
void DeleteMediaType(AM_MEDIA_TYPE* pmt)
{
    if (pmt == nullptr) return;
    if (pmt->cbFormat != 0) {
        CoTaskMemFree(pmt->pbFormat);
        pmt->cbFormat = 0;
        pmt->pbFormat = nullptr;
    }
    if (pmt->pUnk != nullptr) {
        pmt->pUnk->Release();
        pmt->pUnk = nullptr;
    }
    CoTaskMemFree(pmt);
}

// Returns the filter with one reference that the caller must release, or null when there is no
// named device or it cannot be bound.
IBaseFilter* CCaptureGraph::FindCaptureDevice()
{
    ICreateDevEnum* pDevEnum = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                reinterpret_cast<void**>(&pDevEnum))))
        return nullptr;
    IEnumMoniker* pClassEnum = nullptr;
    pDevEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &pClassEnum, 0);
    // An empty category gives S_FALSE, which is a success code, together with a null enumerator,
    // so the pointer is tested and not the result.
    if (pClassEnum == nullptr) {
        pDevEnum->Release();
        return nullptr;
    }
    IBaseFilter* pSource = nullptr;
    pClassEnum->Reset();
    IMoniker* pMoniker = nullptr;
    while (pClassEnum->Next(1, &pMoniker, nullptr) == S_OK) {
        BSTR name = ReadFriendlyName(pMoniker);
        if (name == nullptr) {
            pMoniker->Release();
            continue;
        }
        SysFreeString(name);
        // The first named device decides; later ones are not tried.
        if (FAILED(pMoniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&pSource))))
            pSource = nullptr;
        pMoniker->Release();
        break;
    }
    pClassEnum->Release();
    pDevEnum->Release();
    return pSource;
}

IBaseFilter* CCaptureGraph::CreateSampleGrabber()
{
    ISampleGrabber* pGrabber = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_ISampleGrabber,
                                reinterpret_cast<void**>(&pGrabber))))
        return nullptr;
    AM_MEDIA_TYPE mt{};
    mt.majortype = MEDIATYPE_Video;
    // The grabber then connects only with RGB24, so the callback gets three bytes per pixel.
    mt.subtype = MEDIASUBTYPE_RGB24;
    if (FAILED(pGrabber->SetMediaType(&mt))) {
        pGrabber->Release();
        return nullptr;
    }
    pGrabber->SetOneShot(FALSE);
    pGrabber->SetBufferSamples(FALSE);
    // The 1 selects BufferCB. The callback object is a member of this class, so the graph must be
    // gone before the class is; the destructor calls StopGraph for that.
    if (FAILED(pGrabber->SetCallback(&m_grabberCB, 1))) {
        pGrabber->Release();
        return nullptr;
    }
    IBaseFilter* pFilter = nullptr;
    if (FAILED(pGrabber->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&pFilter)))) {
        pGrabber->Release();
        return nullptr;
    }
    pGrabber->Release();
    return pFilter;
}

// Takes the first RGB24 capability with a VideoInfo header, writes the wanted size into it and
// hands it back to the source as its format.
bool SetCaptureFormat(ICaptureGraphBuilder2* pBuilder, IBaseFilter* pSource, int width, int height)
{
    CComPtr<IAMStreamConfig> pConfig;
    if (FAILED(pBuilder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, pSource, IID_IAMStreamConfig,
                                       reinterpret_cast<void**>(&pConfig))))
        return false;
    int count = 0;
    int size = 0;
    // GetStreamCaps writes a block of this size into caps on the stack, so any other size is
    // refused.
    if (FAILED(pConfig->GetNumberOfCapabilities(&count, &size)) || size != sizeof(VIDEO_STREAM_CONFIG_CAPS))
        return false;
    bool matched = false;
    for (int i = 0; i < count && !matched; ++i) {
        VIDEO_STREAM_CONFIG_CAPS caps;
        AM_MEDIA_TYPE* pmt = nullptr;
        const HRESULT hr = pConfig->GetStreamCaps(i, &pmt, reinterpret_cast<BYTE*>(&caps));
        if (SUCCEEDED(hr) && pmt != nullptr && pmt->formattype == FORMAT_VideoInfo &&
            pmt->subtype == MEDIASUBTYPE_RGB24 && pmt->pbFormat != nullptr) {
            auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(pmt->pbFormat);
            vih->bmiHeader.biWidth = width;
            vih->bmiHeader.biHeight = height;
            // Rows are padded to whole 32-bit words: 322 pixels of 24 bits are 966 bytes and take
            // 968.
            const int stride = ((vih->bmiHeader.biBitCount * width + 31) / 32) * 4;
            // A negative height means rows stored from the top down; the byte count needs its
            // absolute value.
            vih->bmiHeader.biSizeImage = static_cast<DWORD>(stride * std::abs(height));
            pmt->lSampleSize = vih->bmiHeader.biSizeImage;
            pConfig->SetFormat(pmt);
            matched = true;
        }
        // Also one handed back with a failing result.
        DeleteMediaType(pmt);
    }
    return matched;
}

// Creates the filters, adds them to the graph and sets the source's format, but connects nothing,
// since the format has to be fixed before the pins are joined. After the first failure the
// remaining steps are skipped and what exists stays in place, so the caller must pass the result
// to FinishStart, which cleans up.
bool CCaptureGraph::StartCaptureGraph(int width, int height, CComPtr<IBaseFilter>& pSource,
                                      CComPtr<IBaseFilter>& pNullRenderer, CComPtr<ICaptureGraphBuilder2>& pBuilder)
{
    if (m_bComInitialized) StopGraph();
    // A loss seen while no graph ran is not the new graph's.
    m_bDeviceLost = false;
    // S_FALSE, for COM already initialised on this thread, passes as success and also needs its
    // own CoUninitialize. After a real failure the flag stays false and StopGraph leaves COM
    // alone.
    if (FAILED(CoInitialize(nullptr))) return false;
    m_bComInitialized = true;

    bool ok = SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                         reinterpret_cast<void**>(&m_pGraph)));
    if (ok) {
        // Attach takes over the reference that FindCaptureDevice returns without adding another.
        pSource.Attach(FindCaptureDevice());
        ok = pSource != nullptr;
    }
    ok = ok && SUCCEEDED(m_pGraph->AddFilter(pSource, u"Capture Source"));
    if (ok) {
        m_pGrabberFilter = CreateSampleGrabber();
        ok = m_pGrabberFilter != nullptr;
    }
    ok = ok && SUCCEEDED(m_pGraph->AddFilter(m_pGrabberFilter, u"Sample Grabber"));
    ok = ok && SUCCEEDED(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                          reinterpret_cast<void**>(&pNullRenderer)));
    ok = ok && SUCCEEDED(m_pGraph->AddFilter(pNullRenderer, u"NULL renderer"));
    ok = ok && SUCCEEDED(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(&pBuilder)));
    ok = ok && SUCCEEDED(pBuilder->SetFiltergraph(m_pGraph));
    return ok && SetCaptureFormat(pBuilder, pSource, width, height);
}

void CCaptureGraph::FinishStart(bool ok, CComPtr<IBaseFilter>& pSource, int width, int height)
{
    // m_pSource is a plain pointer without a reference of its own; it is valid only while the
    // graph holds the filter, and StopGraph clears it.
    IBaseFilter* source = pSource;
    // On success the graph keeps the source alive.
    pSource.Release();
    if (!ok) {
        StopGraph();
        return;
    }
    m_pSource = source;
    m_nCapWidth = width;
    m_nCapHeight = height;
}

bool CCaptureGraph::StartPreview(int width, int height)
{
    CComPtr<IBaseFilter> pSource;
    CComPtr<IBaseFilter> pNullRenderer;
    CComPtr<ICaptureGraphBuilder2> pBuilder;
    CComPtr<IMediaControl> pControl;
    bool ok = StartCaptureGraph(width, height, pSource, pNullRenderer, pBuilder);
    // Joins source, grabber and null renderer. The renderer discards the samples, so the pictures
    // leave the graph only through the grabber's callback.
    ok = ok && SUCCEEDED(pBuilder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, pSource, m_pGrabberFilter,
                                                pNullRenderer));
    ok = ok && SUCCEEDED(m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&pControl)));
    ok = ok && SUCCEEDED(pControl->Run());

    // These are released by hand because a failed start makes FinishStart call StopGraph, which
    // ends with CoUninitialize; no interface may be released after that.
    pControl.Release();
    pBuilder.Release();
    pNullRenderer.Release();
    FinishStart(ok, pSource, width, height);
    return ok;
}

// Undoes a complete or a half-finished start, and does nothing when called again. The order
// matters: filter and graph go before CoUninitialize.
void CCaptureGraph::StopGraph()
{
    if (!m_bComInitialized) return;
    if (m_pGrabberFilter != nullptr) {
        m_pGrabberFilter->Release();
        m_pGrabberFilter = nullptr;
    }
    m_pSource = nullptr;
    m_bDeviceLost = false;
    m_bAudioFallback = false;
    if (m_pGraph != nullptr) {
        // The last reference stops the graph and ends the streaming.
        m_pGraph->Release();
        m_pGraph = nullptr;
    }
    // A start initialised COM also when its graph manager could not be made.
    CoUninitialize();
    // The callback copies frames into this buffer, so it may be freed only once the graph has
    // stopped streaming.
    std::free(m_grabberCB.m_pGrabBuf);
    m_grabberCB.m_pGrabBuf = nullptr;
    m_grabberCB.m_nGrabBufSize = 0;
    m_grabberCB.m_nFrameLength = 0;
    m_bComInitialized = false;
    m_nCapWidth = 0;
    m_nCapHeight = 0;
}

// Stops the streaming but keeps the graph and its filters, unlike StopGraph. Having no graph to
// stop counts as success.
HRESULT CCaptureGraph::StopForCause()
{
    CComPtr<IMediaControl> pControl;
    if (m_pGraph == nullptr ||
        FAILED(m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&pControl))) || pControl == nullptr)
        return S_OK;
    return pControl->Stop();
}

// Requests one frame and blocks until the callback clears the request. If none comes within
// kFrameWaitMs, it withdraws the request and sets m_bDeviceLost, which a later frame does not
// reset here; StopGraph or the next start does.
void CCaptureGraph::WaitForFrame()
{
    m_grabberCB.m_bFrameWanted.store(true, std::memory_order_release);
    const DWORD start = GetTickCount();
    // The wait sleeps only while the flag still equals this value, so a frame arriving between the
    // check and the wait is not missed.
    bool wanted = true;
    for (;;) {
        if (!m_grabberCB.m_bFrameWanted.load(std::memory_order_acquire)) return;
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to
        // 0x00000100 is 512 ms.
        const DWORD waited = GetTickCount() - start;
        // WaitOnAddress may return early without a frame, so each round checks again and waits
        // only for the rest: after 500 ms, 1002 remain. Leaving here also keeps that subtraction
        // from going below zero.
        if (waited >= kFrameWaitMs) break;
        // BufferCB wakes this after its copy.
        WaitOnAddress(&m_grabberCB.m_bFrameWanted, &wanted, sizeof wanted, kFrameWaitMs - waited);
    }
    const std::lock_guard<std::mutex> lock(m_grabberCB.m_copyLock);
    // A copy that finished while the lock was awaited still counts.
    if (!m_grabberCB.m_bFrameWanted.load(std::memory_order_acquire)) return;
    // Withdrawn with the copy lock still held, so no copy is half done when the loss is reported.
    m_grabberCB.m_bFrameWanted.store(false, std::memory_order_relaxed);
    m_bDeviceLost = true;
}
