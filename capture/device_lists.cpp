// The device and codec lists: categories into combo boxes, positions back into filters.
#include <vector>

#include "capture/capture_graph.h"
#include "platform/mfc/app.h"
#include "platform/win32/messages.h"

namespace {

// Inserts the named devices of a category at the end of the list, in enumeration order.
bool FillFromCategory(REFCLSID category, HWND hComboBox)
{
    ICreateDevEnum* pDevEnum = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                reinterpret_cast<void**>(&pDevEnum)))) {
        AfxMessageBox("Failed to create system enumerator");
        return false;
    }
    IEnumMoniker* pClassEnum = nullptr;
    const HRESULT hr = pDevEnum->CreateClassEnumerator(category, &pClassEnum, 0);
    if (FAILED(hr)) {
        AfxMessageBox("Failed to create class enumerator");
        pDevEnum->Release();
        return false;
    }
    // An empty category answers without an enumerator: the caller shows "None".
    if (pClassEnum == nullptr) {
        pDevEnum->Release();
        return false;
    }
    pClassEnum->Reset();
    int inserted = 0;
    IMoniker* pMoniker = nullptr;
    while (pClassEnum->Next(1, &pMoniker, nullptr) == S_OK) {
        BSTR name = ReadFriendlyName(pMoniker);
        if (name != nullptr) {
            // The converter says how much room the name takes in this code page: in UTF-8
            // a CJK character needs three bytes, more than a double-byte code page's two.
            const int size = WideCharToMultiByte(CP_ACP, 0, name, -1, nullptr, 0, nullptr, nullptr);
            std::vector<char> text(static_cast<size_t>(size > 0 ? size : 1), '\0');
            WideCharToMultiByte(CP_ACP, 0, name, -1, text.data(), static_cast<int>(text.size()), nullptr, nullptr);
            SysFreeString(name);
            SendMessage(hComboBox, CB_INSERTSTRING, static_cast<WPARAM>(inserted), reinterpret_cast<LPARAM>(text.data()));
            ++inserted;
        }
        pMoniker->Release();
    }
    pClassEnum->Release();
    pDevEnum->Release();
    return true;
}

// Binds the device at an enumeration position, counting the devices without a name too.
void GetFromCategory(REFCLSID category, int position, IBaseFilter** ppFilter)
{
    if (ppFilter == nullptr) {
        AfxMessageBox("GetCompressor received invalid pointer");
        return;
    }
    *ppFilter = nullptr;
    ICreateDevEnum* pDevEnum = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                reinterpret_cast<void**>(&pDevEnum)))) {
        AfxMessageBox("Failed to create system enumerator");
        return;
    }
    IEnumMoniker* pClassEnum = nullptr;
    if (FAILED(pDevEnum->CreateClassEnumerator(category, &pClassEnum, 0))) {
        AfxMessageBox("Failed to create class enumerator");
        pDevEnum->Release();
        return;
    }
    if (pClassEnum == nullptr) {
        pDevEnum->Release();
        return;
    }
    pClassEnum->Reset();
    IMoniker* pMoniker = nullptr;
    while (pClassEnum->Next(1, &pMoniker, nullptr) == S_OK) {
        if (position != 0) {
            pMoniker->Release();
            --position;
            continue;
        }
        if (FAILED(pMoniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(ppFilter)))) {
            *ppFilter = nullptr;
            AfxMessageBox("Failed to bind to object");
        }
        pMoniker->Release();
        break;
    }
    pClassEnum->Release();
    pDevEnum->Release();
}

}  // namespace

void CCaptureGraph::FillVideoCompressors(HWND hComboBox) { FillFromCategory(CLSID_VideoCompressorCategory, hComboBox); }
bool CCaptureGraph::FillAudioCompressors(HWND hComboBox) { return FillFromCategory(CLSID_AudioCompressorCategory, hComboBox); }
bool CCaptureGraph::FillAudioDevices(HWND hComboBox) { return FillFromCategory(CLSID_AudioInputDeviceCategory, hComboBox); }

void CCaptureGraph::GetVideoCompressor(int position, IBaseFilter** ppFilter)
{
    GetFromCategory(CLSID_VideoCompressorCategory, position, ppFilter);
}
void CCaptureGraph::GetAudioCompressor(int position, IBaseFilter** ppFilter)
{
    GetFromCategory(CLSID_AudioCompressorCategory, position, ppFilter);
}
void CCaptureGraph::GetAudioDevice(int position, IBaseFilter** ppFilter)
{
    GetFromCategory(CLSID_AudioInputDeviceCategory, position, ppFilter);
}
