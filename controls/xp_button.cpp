/*
 * Paints an owner-drawn button from the item state Windows passes to DrawItem and a hover flag the
 * class keeps itself. Mouse movement arms tracking; the hover and leave messages that follow
 * switch m_bHover and invalidate the window, which leads back to DrawItem. There the face is built
 * up in a CMemDC: outline, gradient, edge lines, caption. FillGradient reads m_bEmphasis, so
 * DrawItem must work it out from the item state first.
 */
#include "controls/xp_button.h"

#include "controls/mem_dc.h"
#include "platform/win32/input.h"

IMPLEMENT_DYNCREATE(CXPButton, CButton)

BEGIN_MESSAGE_MAP(CXPButton, CButton)
    ON_WM_MOUSEMOVE()
    ON_MESSAGE(WM_MOUSELEAVE, OnMouseLeave)
    ON_MESSAGE(WM_MOUSEHOVER, OnMouseHover)
END_MESSAGE_MAP()

CXPButton::CXPButton()
    : m_penOutline(PS_INSIDEFRAME, 1, RGB(0, 0, 0)),
      m_penHoverLeft(PS_INSIDEFRAME, 3, RGB(250, 196, 88)),
      m_penHoverTop(PS_INSIDEFRAME, 2, RGB(252, 210, 121)),
      m_penHoverRight(PS_INSIDEFRAME, 3, RGB(251, 202, 106)),
      m_penHoverBottom(PS_INSIDEFRAME, 2, RGB(229, 151, 0)),
      m_penFocusLeft(PS_INSIDEFRAME, 3, RGB(153, 198, 252)),
      m_penFocusTop(PS_INSIDEFRAME, 2, RGB(162, 201, 255)),
      m_penFocusRight(PS_INSIDEFRAME, 3, RGB(162, 189, 252)),
      m_penFocusBottom(PS_INSIDEFRAME, 2, RGB(162, 201, 255)),
      m_bHover(FALSE),
      m_bTracking(FALSE),
      m_bFocus(FALSE),
      m_bEmphasis(FALSE)
{
}

CXPButton::~CXPButton()
{
    m_penOutline.DeleteObject();
    m_penHoverLeft.DeleteObject();
    m_penHoverTop.DeleteObject();
    m_penHoverRight.DeleteObject();
    m_penHoverBottom.DeleteObject();
    m_penFocusLeft.DeleteObject();
    m_penFocusTop.DeleteObject();
    m_penFocusRight.DeleteObject();
    m_penFocusBottom.DeleteObject();
}

void CXPButton::PreSubclassWindow()
{
    // Without the owner-draw style Windows would paint the button itself and DrawItem would not be
    // called.
    ModifyStyle(0, BS_OWNERDRAW, 0);
    CButton::PreSubclassWindow();
}

void CXPButton::OnMouseMove(UINT nFlags, CPoint point)
{
    if (!m_bTracking) {
        TRACKMOUSEEVENT tme;
        tme.cbSize = sizeof(tme);
        tme.dwFlags = TME_HOVER | TME_LEAVE;
        tme.hwndTrack = m_hWnd;
        tme.dwHoverTime = 1;
        // A tracking request ends once the leave message is sent, so the flag stays set until
        // OnMouseLeave and the next move asks anew. Keeping the call's result means that a failed
        // request is tried again on the next move.
        m_bTracking = _TrackMouseEvent(&tme);
    }
    CButton::OnMouseMove(nFlags, point);
}

LRESULT CXPButton::OnMouseHover(WPARAM, LPARAM)
{
    m_bHover = TRUE;
    InvalidateRect(nullptr, TRUE);
    return 0;
}

LRESULT CXPButton::OnMouseLeave(WPARAM, LPARAM)
{
    m_bTracking = FALSE;
    m_bHover = FALSE;
    InvalidateRect(nullptr, FALSE);
    return 0;
}

void CXPButton::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct)
{
    CDC* pItemDC = CDC::FromHandle(lpDrawItemStruct->hDC);
    CMemDC dc(pItemDC);
    CMemDC* pDC = &dc;

    CRect rect = lpDrawItemStruct->rcItem;
    const UINT state = lpDrawItemStruct->itemState;
    CString strText;
    GetWindowText(strText);

    CPen* pOldPen = pDC->SelectObject(&m_penOutline);
    pDC->RoundRect(&rect, CPoint(10, 10));
    pDC->SelectObject(pOldPen);

    m_bFocus = (state & ODS_FOCUS) != 0;
    m_bEmphasis = (state & (ODS_FOCUS | ODS_SELECTED | ODS_DEFAULT)) != 0;
    const bool pressed = (state & ODS_SELECTED) != 0;

    rect.DeflateRect(GetSystemMetrics(SM_CXEDGE), GetSystemMetrics(SM_CYEDGE));
    FillGradient(pDC, rect);
    if (m_bFocus || m_bHover) DrawEdgeLines(pDC, rect);

    if (!strText.IsEmpty()) {
        SIZE extent;
        ::GetTextExtentPoint32(pDC->m_hAttribDC, strText, strText.GetLength(), &extent);
        // Centres the caption by its measured size: between left 2 and right 98, a text 40 wide
        // starts at 50 - 20 = 30.
        CPoint pt((rect.left + rect.right) / 2 - extent.cx / 2, (rect.top + rect.bottom) / 2 - extent.cy / 2);
        if (pressed) pt.Offset(1, 1);
        const int nOldMode = pDC->SetBkMode(TRANSPARENT);
        if ((state & ODS_DISABLED) != 0)
            pDC->DrawState(pt, CSize(extent), strText, DST_PREFIXTEXT | DSS_DISABLED, TRUE, 0, nullptr);
        else
            pDC->TextOut(pt.x, pt.y, strText);
        pDC->SetBkMode(nOldMode);
    }
}

void CXPButton::FillGradient(CDC* pDC, CRect rect)
{
    CBrush brushes[64];
    for (int i = 0; i < 64; ++i) {
        COLORREF colour;
        // Shade 0 is white in each state and the last, i = 63, is the darkest. At rest that is
        // (234, 234, 243), a bluish tint; with hover and emphasis together it is (240, 240, 234),
        // a yellowish one.
        if (!m_bHover && !m_bEmphasis) colour = RGB(255 - i / 3, 255 - i / 3, 255 - i / 5);
        else if (!m_bHover) colour = RGB(255 - i / 3, 255 - i / 3, 255 - i / 4);
        else if (!m_bEmphasis) colour = RGB(255 - i / 4, 255 - i / 4, 255 - i / 5);
        else colour = RGB(255 - i / 4, 255 - i / 4, 255 - i / 3);
        brushes[i].CreateSolidBrush(colour);
    }
    const int height = rect.bottom - rect.top;
    for (int y = rect.top; y < rect.bottom; ++y) {
        const CRect row(rect.left, y, rect.right, y + 1);
        // Spreads the 64 shades over the height: at height 20, row 10 takes brush 10 * 63 / 20 =
        // 31 and the last row brush 59. An empty rectangle does not enter the loop, so height is
        // not zero here.
        pDC->FillRect(&row, &brushes[(y - rect.top) * 63 / height]);
    }
    for (CBrush& brush : brushes) brush.DeleteObject();
}

void CXPButton::DrawEdgeLines(CDC* pDC, CRect rect)
{
    // When the button has both hover and focus, the hover pens win.
    CPen* pLeft = m_bHover ? &m_penHoverLeft : &m_penFocusLeft;
    CPen* pRight = m_bHover ? &m_penHoverRight : &m_penFocusRight;
    CPen* pTop = m_bHover ? &m_penHoverTop : &m_penFocusTop;
    CPen* pBottom = m_bHover ? &m_penHoverBottom : &m_penFocusBottom;

    // The lines stop two or three pixels short of the corners, which leaves the corners open. The
    // old position and pen are kept so that both can be put back at the end.
    const CPoint ptOld = pDC->MoveTo(rect.left, rect.bottom - 3);
    CPen* pOldPen = pDC->SelectObject(pLeft);
    pDC->LineTo(rect.left, rect.top + 2);
    pDC->SelectObject(pRight);
    pDC->MoveTo(rect.right - 1, rect.bottom - 3);
    pDC->LineTo(rect.right - 1, rect.top + 2);
    pDC->SelectObject(pTop);
    pDC->MoveTo(rect.left + 2, rect.top);
    pDC->LineTo(rect.right - 2, rect.top);
    pDC->SelectObject(pBottom);
    pDC->MoveTo(rect.left + 2, rect.bottom);
    pDC->LineTo(rect.right - 2, rect.bottom);
    pDC->SelectObject(pOldPen);
    pDC->MoveTo(ptOld);
}
