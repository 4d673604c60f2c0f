// OLE property pages: the page list an object offers and the standard modal
// property frame that shows them.
#pragma once

#include "platform/com/com.h"
#include "platform/win32/window_types.h"

using LCID = DWORD;

struct CAUUID {
    ULONG cElems;
    GUID* pElems;
};

extern const IID IID_ISpecifyPropertyPages;
// The two pages a capture device offers: picture controls and camera controls.
extern const CLSID CLSID_VideoProcAmpPropertyPage;
extern const CLSID CLSID_CameraControlPropertyPage;

struct ISpecifyPropertyPages : IUnknown {
    // pPages->pElems is allocated with CoTaskMemAlloc; the caller frees it.
    virtual HRESULT GetPages(CAUUID* pPages) = 0;
};

// Runs a modal frame at (x, y) on the screen with the pages of the first object.
HRESULT OleCreatePropertyFrame(HWND hwndOwner, UINT x, UINT y, LPCOLESTR lpszCaption, ULONG cObjects,
                               IUnknown** ppUnk, ULONG cPages, const CLSID* pPageClsID, LCID lcid, DWORD dwReserved,
                               void* pvReserved);
