// Device contexts and drawing objects of the class library, over the GDI functions.
#pragma once

#include "platform/mfc/geometry.h"
#include "platform/mfc/string_class.h"
#include "platform/win32/gdi.h"
#include "platform/win32/handle_object.h"

class CDC;
class CWnd;

// Holder of one drawing handle. The handle points back to its holder, and whichever side goes
// first clears the other's pointer: DeleteObject and the handle's destructor both set m_hObject to
// null.
class CGdiObject : public HandleObject {
public:
    CGdiObject() = default;
    // Virtual because a handle destroys its wrapper through a pointer to the base class.
    virtual ~CGdiObject();
    // A handle records one owner, so a copy holding the same handle could not be told when it is
    // deleted.
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;

    // Null while nothing is held; CDC::SelectObject refuses such an object and returns null.
    HGDIOBJ m_hObject = nullptr;
    BOOL DeleteObject();
    BOOL Attach(HGDIOBJ object);
    HGDIOBJ Detach();

private:
    // Just forgets the pointer and deletes nothing.
    void HandleGone() override { m_hObject = nullptr; }
};

class CPen : public CGdiObject {
public:
    CPen() = default;
    CPen(int nPenStyle, int nWidth, COLORREF crColor);
    BOOL CreatePen(int nPenStyle, int nWidth, COLORREF crColor);
};

class CBrush : public CGdiObject {
public:
    CBrush() = default;
    explicit CBrush(COLORREF crColor);
    BOOL CreateSolidBrush(COLORREF crColor);
};

class CBitmap : public CGdiObject {
public:
    BOOL CreateCompatibleBitmap(CDC* pDC, int nWidth, int nHeight);
};

// Output and attribute handle are the same context after Attach, CreateCompatibleDC or FromHandle.
// Where they differ, setters apply to both, drawing goes to m_hDC, and most queries ask
// m_hAttribDC.
class CDC : public HandleObject {
public:
    CDC() = default;
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC m_hDC = nullptr;       // where output goes
    HDC m_hAttribDC = nullptr;  // where attributes and measurements are asked
    BOOL m_bPrinting = FALSE;

    // A wrapper for a handle that this object does not own.
    static CDC* FromHandle(HDC hDC);
    // Fails if a context is already held. Takes ownership of a memory context that has no owner; a
    // window context is merely used.
    BOOL Attach(HDC hDC);
    HDC Detach();
    HDC GetSafeHdc() const { return m_hDC; }
    BOOL CreateCompatibleDC(CDC* pDC);
    // Fails for window contexts and for contexts owned by another CDC, and then leaves this object
    // unchanged.
    BOOL DeleteDC();
    BOOL IsPrinting() const { return m_bPrinting; }

    // The three overloads return the object that was selected before, so that the caller can
    // select it back before the new one goes away. Null means a failure or that the earlier object
    // has just been deleted.
    CPen* SelectObject(CPen* pPen);
    CBrush* SelectObject(CBrush* pBrush);
    CBitmap* SelectObject(CBitmap* pBitmap);

    int SetBkMode(int nBkMode);
    COLORREF GetBkColor() const;
    COLORREF SetBkColor(COLORREF crColor);
    COLORREF SetTextColor(COLORREF crColor);
    int GetClipBox(LPRECT lpRect) const;
    int SetMapMode(int nMapMode);
    int GetMapMode() const;
    CPoint SetWindowOrg(int x, int y);
    CPoint GetWindowOrg() const;
    void LPtoDP(LPPOINT lpPoints, int nCount = 1) const;
    // Converts the two corners as points, unlike the overload above, which by default converts a
    // single point.
    void LPtoDP(LPRECT lpRect) const;
    void DPtoLP(LPPOINT lpPoints, int nCount = 1) const;
    void DPtoLP(LPRECT lpRect) const;

    CPoint MoveTo(int x, int y);
    CPoint MoveTo(POINT point) { return MoveTo(point.x, point.y); }
    BOOL LineTo(int x, int y);
    BOOL LineTo(POINT point) { return LineTo(point.x, point.y); }
    BOOL RoundRect(int x1, int y1, int x2, int y2, int x3, int y3);
    BOOL RoundRect(LPCRECT lpRect, POINT point);
    void FillRect(LPCRECT lpRect, CBrush* pBrush);
    void FillSolidRect(LPCRECT lpRect, COLORREF crColor);
    BOOL TextOut(int x, int y, const CString& str);
    CSize GetTextExtent(const CString& str) const;
    BOOL DrawState(CPoint pt, CSize size, LPCTSTR lpszText, UINT nFlags, BOOL bPrefixText = TRUE,
                   int nTextLen = 0, CBrush* pBrush = nullptr);
    BOOL DrawIcon(int x, int y, HICON hIcon);
    BOOL BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, DWORD dwRop);

private:
    // Both handles are cleared together, so later calls see no context instead of half of one.
    void HandleGone() override
    {
        m_hDC = nullptr;
        m_hAttribDC = nullptr;
    }
};

class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    // Overrides the virtual destructor of CDC, so deleting through a CDC pointer runs it too.
    ~CPaintDC() override;
    PAINTSTRUCT m_ps{};

protected:
    HWND m_hWnd;
};

class CClientDC : public CDC {
public:
    explicit CClientDC(CWnd* pWnd);
    ~CClientDC() override;

protected:
    HWND m_hWnd;
};
