// CDC over the GDI functions: handles it owns or wraps, kept in step with its attribute context.
#include "platform/mfc/dc.h"

#include <algorithm>
#include <memory>

#include "platform/gdi32/device_context.h"
#include "platform/gdi32/gdi_functions.h"

namespace {

// The class-library object SelectObject hands back for a handle: its holder when
// it has one of that class, or a wrapper the handle keeps.
template <class T>
T* ObjectFor(HGDIOBJ object)
{
    if (object == nullptr) return nullptr;
    // The cast is checked because owner is not typed as T; a holder of another class falls through
    // to the wrapper.
    if (auto* held = dynamic_cast<T*>(object->owner)) return held;
    // The wrapper is stored in the handle and lives as long as it does, so repeated calls return
    // the same pointer. Callers must not delete it.
    if (!object->wrapper) {
        auto wrapper = std::make_unique<T>();
        wrapper->m_hObject = object;
        object->wrapper = std::move(wrapper);
    }
    return dynamic_cast<T*>(object->wrapper.get());
}

// Puts an object into the context and returns the one it replaces, or null on failure. A null
// result can also follow a successful selection, when the replaced object was waiting to be
// deleted.
template <class T>
T* Select(CDC& dc, T* object, HGDIOBJ__::Kind kind)
{
    if (dc.m_hDC == nullptr || object == nullptr || object->m_hObject == nullptr || object->m_hObject->kind != kind)
        return nullptr;
    HGDIOBJ previous = nullptr;
    if (!SelectHandle(dc.m_hDC, object->m_hObject, &previous)) return nullptr;
    // The lookup reads the previous handle, so it has to happen before ReleaseSelection, which may
    // delete that handle.
    T* result = ObjectFor<T>(previous);
    // False means the previous handle has just been deleted together with its wrapper, so the
    // pointer must not be handed out.
    if (!ReleaseSelection(previous)) result = nullptr;
    // Pens and brushes are mirrored into a separate attribute context. Bitmaps are not, since
    // SelectHandle refuses a bitmap that is already selected in another context.
    if (kind != HGDIOBJ__::Kind::Bitmap && dc.m_hAttribDC != nullptr && dc.m_hAttribDC != dc.m_hDC) {
        HGDIOBJ other = nullptr;
        if (SelectHandle(dc.m_hAttribDC, object->m_hObject, &other)) ReleaseSelection(other);
    }
    return result;
}

// Attributes go to both handles, as the class library keeps them in step.
template <class F>
void ForBoth(const CDC& dc, F set)
{
    // When both members name the same context, the function runs once.
    if (dc.m_hDC != nullptr) set(dc.m_hDC);
    if (dc.m_hAttribDC != nullptr && dc.m_hAttribDC != dc.m_hDC) set(dc.m_hAttribDC);
}

HDC Attrib(const CDC& dc)
{
    return dc.m_hAttribDC != nullptr ? dc.m_hAttribDC : dc.m_hDC;
}

}  // namespace

CDC::~CDC()
{
    // Deletes just a handle that names this object as its owner. Wrappers made by FromHandle do
    // not become owner, so destroying one leaves the context alone.
    if (m_hDC != nullptr && m_hDC->owner == this) DeleteDC();
}

CDC* CDC::FromHandle(HDC hDC)
{
    if (hDC == nullptr) return nullptr;
    // The handle keeps its wrapper, so the same handle gives the same CDC until it is destroyed.
    // The caller must not delete the result.
    if (!hDC->wrapper) {
        auto wrapper = std::make_unique<CDC>();
        wrapper->m_hDC = hDC;
        wrapper->m_hAttribDC = hDC;
        hDC->wrapper = std::move(wrapper);
    }
    return static_cast<CDC*>(hDC->wrapper.get());
}

BOOL CDC::Attach(HDC hDC)
{
    // A context already held must be detached first; replacing it silently would lose track of it.
    if (m_hDC != nullptr || hDC == nullptr) return FALSE;
    m_hDC = hDC;
    m_hAttribDC = hDC;
    // Window contexts belong to their window; an unowned memory context becomes ours.
    if (hDC->memory && hDC->owner == nullptr) hDC->owner = this;
    return TRUE;
}

HDC CDC::Detach()
{
    HDC hDC = m_hDC;
    // Giving up ownership passes the handle to the caller, and this object's destructor no longer
    // deletes it.
    if (hDC != nullptr && hDC->owner == this) hDC->owner = nullptr;
    m_hDC = nullptr;
    m_hAttribDC = nullptr;
    return hDC;
}

BOOL CDC::CreateCompatibleDC(CDC*)
{
    if (m_hDC != nullptr) return FALSE;
    HDC hDC = CreateMemoryDC();
    // Ownership is what makes the destructor delete the context later.
    hDC->owner = this;
    m_hDC = hDC;
    m_hAttribDC = hDC;
    return TRUE;
}

BOOL CDC::DeleteDC()
{
    HDC hDC = m_hDC;
    // Refuses window contexts and memory contexts that another CDC owns. A memory context without
    // an owner may be deleted through this object.
    if (hDC == nullptr || !hDC->memory || (hDC->owner != nullptr && hDC->owner != this)) return FALSE;
    // Detach clears both members and the owner first, so nothing here still points at the context
    // while it is destroyed.
    Detach();
    DestroyDC(hDC);
    return TRUE;
}

CPen* CDC::SelectObject(CPen* pPen)
{
    return Select(*this, pPen, HGDIOBJ__::Kind::Pen);
}

CBrush* CDC::SelectObject(CBrush* pBrush)
{
    return Select(*this, pBrush, HGDIOBJ__::Kind::Brush);
}

CBitmap* CDC::SelectObject(CBitmap* pBitmap)
{
    return Select(*this, pBitmap, HGDIOBJ__::Kind::Bitmap);
}

int CDC::SetBkMode(int nBkMode)
{
    const int previous = ::SetBkMode(m_hDC, nBkMode);
    // The attribute context follows only if the output context accepted the mode; 0 is the failure
    // result.
    if (previous != 0 && m_hAttribDC != nullptr && m_hAttribDC != m_hDC) ::SetBkMode(m_hAttribDC, nBkMode);
    return previous;
}

COLORREF CDC::GetBkColor() const { return ::GetBkColor(Attrib(*this)); }

COLORREF CDC::SetBkColor(COLORREF crColor)
{
    if (m_hDC == nullptr) return CLR_INVALID;
    // Read beforehand, because ForBoth drops the results of its calls. The value comes from the
    // output context even when a separate attribute context exists.
    const COLORREF previous = ::GetBkColor(m_hDC);
    ForBoth(*this, [&](HDC hDC) { ::SetBkColor(hDC, crColor); });
    return previous;
}

COLORREF CDC::SetTextColor(COLORREF crColor)
{
    if (m_hDC == nullptr) return CLR_INVALID;
    const COLORREF previous = ::SetTextColor(m_hDC, crColor);
    if (m_hAttribDC != nullptr && m_hAttribDC != m_hDC) ::SetTextColor(m_hAttribDC, crColor);
    return previous;
}

int CDC::GetClipBox(LPRECT lpRect) const { return ::GetClipBox(m_hDC, lpRect); }

int CDC::SetMapMode(int nMapMode)
{
    // 0 is no mapping mode, so callers can tell this failure from a previous mode.
    if (m_hDC == nullptr) return 0;
    const int previous = ::GetMapMode(m_hDC);
    ForBoth(*this, [&](HDC hDC) { ::SetMapMode(hDC, nMapMode); });
    return previous;
}

int CDC::GetMapMode() const { return ::GetMapMode(Attrib(*this)); }

CPoint CDC::SetWindowOrg(int x, int y)
{
    POINT previous{0, 0};
    if (m_hDC == nullptr) return CPoint();
    ::GetWindowOrgEx(m_hDC, &previous);
    // The old origin was fetched from the output context above, so neither call needs to report
    // one.
    ForBoth(*this, [&](HDC hDC) { ::SetWindowOrgEx(hDC, x, y, nullptr); });
    return previous;
}

CPoint CDC::GetWindowOrg() const
{
    POINT origin{0, 0};
    ::GetWindowOrgEx(Attrib(*this), &origin);
    return origin;
}

void CDC::LPtoDP(LPPOINT lpPoints, int nCount) const { ::LPtoDP(Attrib(*this), lpPoints, nCount); }

void CDC::LPtoDP(LPRECT lpRect) const
{
    // A RECT is four LONGs in the order left, top, right, bottom, which reads as two POINTs: the
    // upper left and the lower right corner.
    LPtoDP(reinterpret_cast<LPPOINT>(lpRect), 2);
}

void CDC::DPtoLP(LPPOINT lpPoints, int nCount) const { ::DPtoLP(Attrib(*this), lpPoints, nCount); }

void CDC::DPtoLP(LPRECT lpRect) const
{
    DPtoLP(reinterpret_cast<LPPOINT>(lpRect), 2);
}

CPoint CDC::MoveTo(int x, int y)
{
    POINT previous{0, 0};
    if (m_hDC == nullptr) return CPoint();
    ::MoveToEx(m_hDC, x, y, &previous);
    // Both contexts must share the current position; the one returned is that of the output
    // context.
    if (m_hAttribDC != nullptr && m_hAttribDC != m_hDC) ::MoveToEx(m_hAttribDC, x, y, nullptr);
    return previous;
}

BOOL CDC::LineTo(int x, int y)
{
    // On failure the attribute context's position is left unchanged.
    if (!::LineTo(m_hDC, x, y)) return FALSE;
    // The current position moves in the attribute context too.
    if (m_hAttribDC != nullptr && m_hAttribDC != m_hDC) ::MoveToEx(m_hAttribDC, x, y, nullptr);
    return TRUE;
}

BOOL CDC::RoundRect(int x1, int y1, int x2, int y2, int x3, int y3) { return ::RoundRect(m_hDC, x1, y1, x2, y2, x3, y3); }

BOOL CDC::RoundRect(LPCRECT lpRect, POINT point)
{
    if (lpRect == nullptr) return FALSE;
    // The point gives the width and height of the ellipse that rounds the corners, not a position.
    return RoundRect(lpRect->left, lpRect->top, lpRect->right, lpRect->bottom, point.x, point.y);
}

void CDC::FillRect(LPCRECT lpRect, CBrush* pBrush)
{
    if (pBrush != nullptr) ::FillRect(m_hDC, lpRect, pBrush->m_hObject);
}

void CDC::FillSolidRect(LPCRECT lpRect, COLORREF crColor) { ::FillSolidRect(m_hDC, lpRect, crColor); }

BOOL CDC::TextOut(int x, int y, const CString& str) { return ::TextOut(m_hDC, x, y, str, str.GetLength()); }

CSize CDC::GetTextExtent(const CString& str) const
{
    SIZE size{0, 0};
    // Measured in the attribute context. If the call fails, the size stays 0 by 0.
    GetTextExtentPoint32(Attrib(*this), str, str.GetLength(), &size);
    return size;
}

BOOL CDC::DrawState(CPoint pt, CSize size, LPCTSTR lpszText, UINT nFlags, BOOL bPrefixText, int nTextLen, CBrush*)
{
    return ::DrawState(m_hDC, pt.x, pt.y, size.cx, size.cy, lpszText, nTextLen, nFlags, bPrefixText);
}

BOOL CDC::DrawIcon(int x, int y, HICON hIcon)
{
    return ::DrawIcon(m_hDC, x, y, hIcon);
}

BOOL CDC::BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, DWORD dwRop)
{
    if (pSrcDC == nullptr) return FALSE;
    // Pixels are read from the source's output handle, not from its attribute handle.
    return ::BitBlt(m_hDC, x, y, nWidth, nHeight, pSrcDC->m_hDC, xSrc, ySrc, dwRop);
}
