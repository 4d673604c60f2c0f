// Inside the layer only: the common part of the video capture sources, one
// capture output pin with IAMStreamConfig and the device's own property pages.
#pragma once

#include <gst/gst.h>

#include <memory>
#include <vector>

#include "platform/dshow/control_set.h"
#include "platform/dshow/graph.h"
#include "platform/ole/olectl.h"

namespace dshow {

// The sizes a source takes.
constexpr int kMinSize = 16;
constexpr int kMaxSize = 4096;

struct Capability {
    GUID subtype;
    int width, height;
    WORD bitCount;
    DWORD compression;
    REFERENCE_TIME frameInterval;
};

GstCaps* RawCaps(int width, int height, const char* format = "I420");
// Sets the caps of a capsfilter and drops the reference given.
void SetCaps(GstElement* capsfilter, GstCaps* caps);
Capability Rgb24(int width, int height, REFERENCE_TIME interval);

constexpr REFERENCE_TIME kThirtyFps = 333333;
constexpr DWORD FourCC(char a, char b, char c, char d)
{
    return static_cast<DWORD>(a) | static_cast<DWORD>(b) << 8 | static_cast<DWORD>(c) << 16 |
           static_cast<DWORD>(d) << 24;
}

// IAMStreamConfig over a list of capabilities and a size, and the property
// pages of the device's own controls.
class VideoSource : public FilterBase, public IAMStreamConfig, public ISpecifyPropertyPages, public IDeviceControls {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return FilterBase::QueryInterface(riid, ppv); }
    ULONG AddRef() override { return FilterBase::AddRef(); }
    ULONG Release() override { return FilterBase::Release(); }
    HRESULT ExtraInterface(REFIID riid, void** ppv) override;

    HRESULT GetPages(CAUUID* pPages) override;

    HRESULT GetControls(std::vector<DeviceControl>* controls) override;
    HRESULT GetValue(ULONG id, LONG* value) override;
    HRESULT SetValue(ULONG id, LONG value) override;
    HRESULT IsActive(ULONG id) override;
    // IAMStreamConfig lives on the capture pin, as in DirectShow.
    HRESULT PinInterface(PinImpl& pin, REFIID riid, void** ppv) override;

    HRESULT GetNumberOfCapabilities(int* piCount, int* piSize) override;
    HRESULT GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) override;
    HRESULT SetFormat(AM_MEDIA_TYPE* pmt) override;

protected:
    explicit VideoSource(GstElement* element) : FilterBase(element) {}

    void AddCapturePin(GstPad* pad);
    virtual HRESULT ApplySize(int width, int height) = 0;

    std::vector<Capability> m_caps;
    int m_capabilitySize = static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS));
    bool m_fixedSize = false;
    std::unique_ptr<ControlSet> m_controls;  // null: the device offers no pages

private:
    PinImpl* m_output = nullptr;
};

}  // namespace dshow
