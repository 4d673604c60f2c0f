// The recording graph: capture source, grabber and compressor into the AVI
// writer, with the sound when it is on.
#include <vector>

#include "capture/capture_graph.h"

namespace {

// The stored master-stream setting to the multiplexer's stream index.
LONG MasterStreamIndex(signed char masterStream)
{
    // The indexes follow the order in which StartRecording connects the multiplexer: the video to
    // its first input pin, then the sound. -1 names no master stream.
    switch (masterStream) {
    case 1: return 1;   // the sound
    case 2: return 0;   // the video
    default: return -1; // none
    }
}

}  // namespace

// Counts only the pins of the wanted direction, with n from zero: for the pins in, out, out and n
// = 1, the first output lowers n to 0 and the second is returned. On S_OK the caller owns a
// reference to the pin; with too few pins the answer is E_FAIL and *ppPin stays null.
HRESULT GetNthPin(IBaseFilter* pFilter, PIN_DIRECTION direction, int n, IPin** ppPin)
{
    *ppPin = nullptr;
    if (pFilter == nullptr) return E_POINTER;
    IEnumPins* pEnum = nullptr;
    HRESULT hr = pFilter->EnumPins(&pEnum);
    if (FAILED(hr)) return hr;
    hr = E_FAIL;
    IPin* pPin = nullptr;
    while (pEnum->Next(1, &pPin, nullptr) == S_OK) {
        // Starts as a value that is neither input nor output, so a pin that does not report its
        // direction matches neither.
        auto pinDirection = static_cast<PIN_DIRECTION>(-1);
        pPin->QueryDirection(&pinDirection);
        if (pinDirection == direction) {
            if (n == 0) {
                *ppPin = pPin;
                hr = S_OK;
                break;
            }
            --n;
        }
        pPin->Release();
    }
    pEnum->Release();
    return hr;
}

// The pin holds no reference of its own: the filter, held by the graph, keeps it.
IPin* GetInputPin(IBaseFilter* pFilter, int n)
{
    IPin* pPin = nullptr;
    GetNthPin(pFilter, PINDIR_INPUT, n, &pPin);
    if (pPin != nullptr) pPin->Release();
    return pPin;
}

IPin* GetOutputPin(IBaseFilter* pFilter, int n)
{
    IPin* pPin = nullptr;
    GetNthPin(pFilter, PINDIR_OUTPUT, n, &pPin);
    if (pPin != nullptr) pPin->Release();
    return pPin;
}

// Builds the graph in stages chained through ok: after a failure the later stages are skipped,
// while the releases and FinishStart still run. The block that adds the sound leaves ok alone, so
// a missing audio device or codec does not stop the recording; m_bAudioFallback notes that the
// chosen audio compressor could not be used.
bool CCaptureGraph::StartRecording(int videoCompressor, int width, int height, int audioCompressor, int audioDevice,
                                   signed char masterStream, bool soundOn, bool useAudioCompressor,
                                   CString outputPath)
{
    CComPtr<IBaseFilter> pSource;
    CComPtr<IBaseFilter> pNullRenderer;
    CComPtr<ICaptureGraphBuilder2> pBuilder;
    CComPtr<IBaseFilter> pMux;
    CComPtr<IFileSinkFilter> pSink;
    CComPtr<IConfigAviMux> pConfigMux;
    CComPtr<IBaseFilter> pCompressor;
    CComPtr<IMediaControl> pControl;

    bool ok = StartCaptureGraph(width, height, pSource, pNullRenderer, pBuilder);
    ok = ok && !outputPath.IsEmpty();
    if (ok) {
        // A byte of the path gives at most one UTF-16 unit, so its length plus one for the
        // terminator is room enough.
        std::vector<WCHAR> widePath(static_cast<size_t>(outputPath.GetLength()) + 1, 0);
        MultiByteToWideChar(CP_ACP, 0, outputPath, -1, widePath.data(), static_cast<int>(widePath.size()));
        ok = pBuilder->SetOutputFileName(&MEDIASUBTYPE_Avi, widePath.data(), &pMux, &pSink) == S_OK;
    }
    ok = ok && pMux->QueryInterface(IID_IConfigAviMux, reinterpret_cast<void**>(&pConfigMux)) == S_OK &&
         pConfigMux != nullptr;
    if (ok) pConfigMux->SetOutputCompatibilityIndex(TRUE);
    if (ok && soundOn) ok = pConfigMux->SetMasterStream(MasterStreamIndex(masterStream)) == S_OK;
    if (ok) {
        GetVideoCompressor(videoCompressor, &pCompressor);
        ok = pCompressor != nullptr && SUCCEEDED(m_pGraph->AddFilter(pCompressor, u"Compressor"));
    }
    if (ok) {
        IPin* pSourceOut = GetOutputPin(pSource, 0);
        IPin* pGrabberIn = GetInputPin(m_pGrabberFilter, 0);
        IPin* pGrabberOut = GetOutputPin(m_pGrabberFilter, 0);
        IPin* pCompressorIn = GetInputPin(pCompressor, 0);
        IPin* pCompressorOut = GetOutputPin(pCompressor, 0);
        IPin* pMuxIn = GetInputPin(pMux, 0);
        // The grabber sits before the compressor, so its callback sees frames that are not yet
        // compressed. Connect may add converting filters between two pins that share no format.
        ok = SUCCEEDED(m_pGraph->Connect(pSourceOut, pGrabberIn)) &&
             SUCCEEDED(m_pGraph->Connect(pGrabberOut, pCompressorIn)) &&
             SUCCEEDED(m_pGraph->Connect(pCompressorOut, pMuxIn));
    }
    if (ok && soundOn) {
        CComPtr<IBaseFilter> pAudioDevice;
        CComPtr<IBaseFilter> pAudioCompressor;
        GetAudioDevice(audioDevice, &pAudioDevice);
        if (pAudioDevice != nullptr && SUCCEEDED(m_pGraph->AddFilter(pAudioDevice, u"Audio Capture Filter"))) {
            bool uncompressed = !useAudioCompressor;
            if (useAudioCompressor) {
                GetAudioCompressor(audioCompressor, &pAudioCompressor);
                if (pAudioCompressor == nullptr ||
                    FAILED(m_pGraph->AddFilter(pAudioCompressor, u"Audio Compress Filter"))) {
                    m_bAudioFallback = true;
                    uncompressed = true;
                } else if (pBuilder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, pAudioDevice,
                                                  pAudioCompressor, pMux) != S_OK) {
                    m_bAudioFallback = true;
                    // The compressor is already in the graph at this point; it is taken out so
                    // that the attempt below renders the device straight to the multiplexer.
                    m_pGraph->RemoveFilter(pAudioCompressor);
                    uncompressed = true;
                }
            }
            if (uncompressed)
                pBuilder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, pAudioDevice, nullptr, pMux);
        }
        pAudioDevice.Release();
        pAudioCompressor.Release();
    }
    ok = ok && SUCCEEDED(m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&pControl)));
    // Run may answer S_FALSE while the filters are still changing state, so any success code
    // counts as started.
    ok = ok && SUCCEEDED(pControl->Run());

    // The filters added to the graph live on through the graph's own references, so the local ones
    // can go. pSource is kept back because FinishStart still takes it.
    pControl.Release();
    pBuilder.Release();
    pNullRenderer.Release();
    pSink.Release();
    pConfigMux.Release();
    pMux.Release();
    pCompressor.Release();
    FinishStart(ok, pSource, width, height);
    return ok;
}
