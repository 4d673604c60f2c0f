// CGdiObject, CPen, CBrush and CBitmap over the GDI's drawing objects.
#include <algorithm>

#include "platform/gdi32/device_context.h"
#include "platform/mfc/dc.h"

CGdiObject::~CGdiObject()
{
    DeleteObject();
}

BOOL CGdiObject::DeleteObject()
{
    if (m_hObject == nullptr) return FALSE;
    if (m_hObject->stock) {
        // Stock objects outlive every holder: only let go of it.
        if (m_hObject->owner == this) Detach();
        return TRUE;
    }
    HGDIOBJ object = m_hObject;
    m_hObject = nullptr;
    // May destroy this very object when it is a handle's wrapper: nothing of it is used after.
    return ::DeleteObject(object);
}

BOOL CGdiObject::Attach(HGDIOBJ object)
{
    if (m_hObject != nullptr || object == nullptr) return FALSE;
    m_hObject = object;
    if (object->owner == nullptr) object->owner = this;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach()
{
    HGDIOBJ object = m_hObject;
    m_hObject = nullptr;
    if (object != nullptr && object->owner == this) object->owner = nullptr;
    return object;
}

CPen::CPen(int nPenStyle, int nWidth, COLORREF crColor)
{
    CreatePen(nPenStyle, nWidth, crColor);
}

BOOL CPen::CreatePen(int nPenStyle, int nWidth, COLORREF crColor)
{
    if (m_hObject != nullptr) return FALSE;
    return Attach(::CreatePen(nPenStyle, nWidth, crColor));
}

CBrush::CBrush(COLORREF crColor)
{
    CreateSolidBrush(crColor);
}

BOOL CBrush::CreateSolidBrush(COLORREF crColor)
{
    if (m_hObject != nullptr) return FALSE;
    return Attach(::CreateSolidBrush(crColor));
}

BOOL CBitmap::CreateCompatibleBitmap(CDC*, int nWidth, int nHeight)
{
    if (m_hObject != nullptr || nWidth < 0 || nHeight < 0) return FALSE;
    // As on Windows, an empty size still gives a one-pixel bitmap.
    return Attach(CreateBitmapObject(std::max(nWidth, 1), std::max(nHeight, 1)));
}
