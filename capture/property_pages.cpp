// The capture device's own property pages, in the standard property frame.
#include "capture/capture_graph.h"
#include "platform/ole/olectl.h"

void CCaptureGraph::ShowPropertyPages()
{
    if (m_pSource == nullptr) return;
    ISpecifyPropertyPages* pSpecify = nullptr;
    if (m_pSource->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pSpecify)) != S_OK) return;
    CAUUID pages{0, nullptr};
    pSpecify->GetPages(&pages);
    IUnknown* pObject = m_pSource;
    OleCreatePropertyFrame(nullptr, 30, 30, nullptr, 1, &pObject, pages.cElems, pages.pElems, 0, 0, nullptr);
    // GetPages hands over an array from the COM task allocator, which the caller must free once
    // the modal frame has closed; a null pointer is accepted here.
    CoTaskMemFree(pages.pElems);
    pSpecify->Release();
}
