// The DirectShow surface the capture engine calls: device enumeration, the
// filter graph, the capture graph builder, the Sample Grabber and the AVI writer.
#pragma once

#include "platform/com/com.h"
#include "platform/win32/gdi.h"

using REFERENCE_TIME = LONGLONG;

// Categories and classes
extern const CLSID CLSID_SystemDeviceEnum;
// The machine's registry matches these four categories by value; any other category gives an empty
// list, so CreateClassEnumerator answers it with S_FALSE.
extern const CLSID CLSID_VideoInputDeviceCategory;
extern const CLSID CLSID_AudioInputDeviceCategory;
extern const CLSID CLSID_VideoCompressorCategory;
extern const CLSID CLSID_AudioCompressorCategory;
extern const CLSID CLSID_FilterGraph;
extern const CLSID CLSID_CaptureGraphBuilder2;
extern const CLSID CLSID_SampleGrabber;
extern const CLSID CLSID_NullRenderer;

// Media types, formats and pin categories
extern const GUID MEDIATYPE_Video;
extern const GUID MEDIATYPE_Audio;
extern const GUID MEDIASUBTYPE_RGB24;
extern const GUID MEDIASUBTYPE_Avi;
extern const GUID FORMAT_VideoInfo;
extern const GUID PIN_CATEGORY_CAPTURE;

// Interfaces
extern const IID IID_ICreateDevEnum;
extern const IID IID_IEnumMoniker;
extern const IID IID_IMoniker;
extern const IID IID_IPropertyBag;
extern const IID IID_IBaseFilter;
extern const IID IID_IPin;
extern const IID IID_IEnumPins;
extern const IID IID_IFilterGraph;
extern const IID IID_IGraphBuilder;
extern const IID IID_IMediaControl;
extern const IID IID_ICaptureGraphBuilder2;
extern const IID IID_ISampleGrabber;
extern const IID IID_ISampleGrabberCB;
extern const IID IID_IAMStreamConfig;
extern const IID IID_IConfigAviMux;
extern const IID IID_IFileSinkFilter;

// A tagged variable-length record: formattype tells which structure pbFormat points to, and
// cbFormat gives its size in bytes. Check both before casting, for example FORMAT_VideoInfo and at
// least sizeof(VIDEOINFOHEADER). A plain struct copy shares pbFormat and pUnk with the original.
struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    ULONG cbFormat;
    BYTE* pbFormat;
};

struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    // Frame duration in units of 100 ns, not a rate: 30 frames per second is 10000000 * 1 / 30 =
    // 333333, the fraction cut off.
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};

struct VIDEO_STREAM_CONFIG_CAPS {
    GUID guid;
    ULONG VideoStandard;
    SIZE InputSize;
    SIZE MinCroppingSize;
    SIZE MaxCroppingSize;
    int CropGranularityX;
    int CropGranularityY;
    int CropAlignX;
    int CropAlignY;
    SIZE MinOutputSize;
    SIZE MaxOutputSize;
    int OutputGranularityX;
    int OutputGranularityY;
    int StretchTapsX;
    int StretchTapsY;
    int ShrinkTapsX;
    int ShrinkTapsY;
    LONGLONG MinFrameInterval;
    LONGLONG MaxFrameInterval;
    LONG MinBitsPerSecond;
    LONG MaxBitsPerSecond;
};
// GetStreamCaps fills this struct through a bare BYTE pointer, so its size is part of the
// contract. The fields up to ShrinkTapsY take 100 bytes, 4 bytes of padding align the first
// LONGLONG at 104, and the last two LONGs end at 128. A LONG wider than 32 bits would break this.
static_assert(sizeof(VIDEO_STREAM_CONFIG_CAPS) == 128);

enum PIN_DIRECTION : int { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

struct IErrorLog;
struct IBindCtx;
struct IMediaSample;

struct IPropertyBag : IUnknown {
    // The enumerator's bag answers only "FriendlyName", and fails for a device without a name.
    // pVar must come in as VT_EMPTY or VT_BSTR, so initialise it first; the string returned is a
    // fresh BSTR that the caller frees.
    virtual HRESULT Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) = 0;
};

struct IMoniker : IUnknown {
    // The enumerator's monikers run the entry's bind function at each call, so binding twice makes
    // two filters. A device that cannot be opened shows up here as E_FAIL, not during enumeration.
    virtual HRESULT BindToObject(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riidResult, void** ppvResult) = 0;
    virtual HRESULT BindToStorage(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riid, void** ppvObj) = 0;
};

struct IEnumMoniker : IUnknown {
    // Hands out references the caller must release. pceltFetched may be null only when celt is 1.
    // With three devices and celt 2, the first call returns S_OK with two, the second S_FALSE with
    // one that still has to be released.
    virtual HRESULT Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) = 0;
    virtual HRESULT Reset() = 0;
};

struct ICreateDevEnum : IUnknown {
    // An empty category returns S_FALSE and a null enumerator. SUCCEEDED accepts S_FALSE, so test
    // the pointer or compare with S_OK before calling Next.
    virtual HRESULT CreateClassEnumerator(REFCLSID clsidDeviceClass, IEnumMoniker** ppEnumMoniker, DWORD dwFlags) = 0;
};

struct IPin : IUnknown {
    virtual HRESULT QueryDirection(PIN_DIRECTION* pPinDir) = 0;
};

struct IEnumPins : IUnknown {
    virtual HRESULT Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) = 0;
    virtual HRESULT Reset() = 0;
};

struct IBaseFilter : IUnknown {
    virtual HRESULT EnumPins(IEnumPins** ppEnum) = 0;
};

struct IFilterGraph : IUnknown {
    virtual HRESULT AddFilter(IBaseFilter* pFilter, LPCWSTR pName) = 0;
    virtual HRESULT RemoveFilter(IBaseFilter* pFilter) = 0;
    virtual HRESULT FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) = 0;
};

struct IGraphBuilder : IFilterGraph {
    // Connects two pins, with whatever converters their formats need in between.
    virtual HRESULT Connect(IPin* ppinOut, IPin* ppinIn) = 0;
};

struct IMediaControl : IUnknown {
    virtual HRESULT Run() = 0;
    virtual HRESULT Stop() = 0;
};

struct IFileSinkFilter : IUnknown {
    virtual HRESULT SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) = 0;
};

struct ICaptureGraphBuilder2 : IUnknown {
    virtual HRESULT SetFiltergraph(IGraphBuilder* pfg) = 0;
    virtual HRESULT SetOutputFileName(const GUID* pType, LPCOLESTR lpstrFile, IBaseFilter** ppf,
                                      IFileSinkFilter** ppSink) = 0;
    virtual HRESULT FindInterface(const GUID* pCategory, const GUID* pType, IBaseFilter* pf, REFIID riid,
                                  void** ppint) = 0;
    virtual HRESULT RenderStream(const GUID* pCategory, const GUID* pType, IUnknown* pSource,
                                 IBaseFilter* pfCompressor, IBaseFilter* pfRenderer) = 0;
};

// Rows of a 24-bit DIB are padded to a multiple of 4 bytes: a width of 322 needs 966 bytes of
// pixels but takes 968 per row.
struct ISampleGrabberCB : IUnknown {
    virtual HRESULT SampleCB(double SampleTime, IMediaSample* pSample) = 0;
    // Called on the streaming thread for every frame: a bottom-up 24-bit DIB.
    virtual HRESULT BufferCB(double SampleTime, BYTE* pBuffer, long BufferLen) = 0;
};

struct ISampleGrabber : IUnknown {
    virtual HRESULT SetOneShot(BOOL OneShot) = 0;
    virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* pType) = 0;
    virtual HRESULT SetBufferSamples(BOOL BufferThem) = 0;
    // WhichMethodToCallback is 0 for SampleCB and 1 for BufferCB.
    virtual HRESULT SetCallback(ISampleGrabberCB* pCallback, long WhichMethodToCallback) = 0;
};

struct IAMStreamConfig : IUnknown {
    virtual HRESULT SetFormat(AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT GetNumberOfCapabilities(int* piCount, int* piSize) = 0;
    // iIndex counts from 0 to one below the count from GetNumberOfCapabilities, and pSCC must have
    // room for the piSize bytes it reports.
    virtual HRESULT GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) = 0;
};

struct IConfigAviMux : IUnknown {
    virtual HRESULT SetMasterStream(LONG iStream) = 0;
    virtual HRESULT GetMasterStream(LONG* pStream) = 0;
    virtual HRESULT SetOutputCompatibilityIndex(BOOL fOldIndex) = 0;
};
