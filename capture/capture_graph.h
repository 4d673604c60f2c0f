// The capture engine: preview and recording graphs, the frame hand-over, the
// device and codec lists.
#pragma once

#include "capture/grabber_cb.h"
#include "platform/com/com_ptr.h"
#include "platform/dshow/dshow.h"
#include "platform/mfc/string_class.h"
#include "platform/win32/window_types.h"

class CCaptureGraph {
public:
    CCaptureGraph();
    ~CCaptureGraph();
    CCaptureGraph(const CCaptureGraph&) = delete;
    CCaptureGraph& operator=(const CCaptureGraph&) = delete;

    bool StartPreview(int width, int height);
    bool StartRecording(int videoCompressor, int width, int height, int audioCompressor, int audioDevice,
                        signed char masterStream, bool soundOn, bool useAudioCompressor, CString outputPath);
    void StopGraph();
    void WaitForFrame();
    // Stops the running graph, which finishes a recording's file; the answer tells
    // whether the frames had stopped because the file could not be written.
    HRESULT StopForCause();
    void ShowPropertyPages();

    IBaseFilter* FindCaptureDevice();
    IBaseFilter* CreateSampleGrabber();

    void FillVideoCompressors(HWND hComboBox);
    bool FillAudioCompressors(HWND hComboBox);
    bool FillAudioDevices(HWND hComboBox);
    void GetVideoCompressor(int position, IBaseFilter** ppFilter);
    void GetAudioCompressor(int position, IBaseFilter** ppFilter);
    void GetAudioDevice(int position, IBaseFilter** ppFilter);

    bool m_bDeviceLost;
    bool m_bAudioFallback;
    IBaseFilter* m_pSource;
    IGraphBuilder* m_pGraph;
    IBaseFilter* m_pGrabberFilter;
    CGrabberCB m_grabberCB;
    int m_nCapWidth;
    int m_nCapHeight;
    bool m_bComInitialized;

private:
    // The steps both starts share: COM, the graph manager with the capture source,
    // the grabber and the Null Renderer, the builder with the capture format set.
    bool StartCaptureGraph(int width, int height, CComPtr<IBaseFilter>& pSource, CComPtr<IBaseFilter>& pNullRenderer,
                           CComPtr<ICaptureGraphBuilder2>& pBuilder);
    // The last steps of both starts, once their other objects are given back.
    void FinishStart(bool ok, CComPtr<IBaseFilter>& pSource, int width, int height);
};

bool SetCaptureFormat(ICaptureGraphBuilder2* pBuilder, IBaseFilter* pSource, int width, int height);
HRESULT GetNthPin(IBaseFilter* pFilter, PIN_DIRECTION direction, int n, IPin** ppPin);
IPin* GetInputPin(IBaseFilter* pFilter, int n);
IPin* GetOutputPin(IBaseFilter* pFilter, int n);
// The friendly name of a device moniker, or null; free it with SysFreeString.
BSTR ReadFriendlyName(IMoniker* pMoniker);
// Frees a media type as DirectShow's DeleteMediaType does.
void DeleteMediaType(AM_MEDIA_TYPE* pmt);
