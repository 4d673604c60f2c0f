/*
 * Runs a window that draws frames through DrawDib and moves when its client area is dragged.
 * SetupDisplay must come before DrawFrame, since it stores the device context and frame size,
 * builds the bitmap header and opens the DrawDib handle that DrawFrame uses. The mouse handlers
 * share m_bDragging and m_ptDragStart: a press starts the drag, moves shift the window, and a
 * release or the window's destruction ends it.
 */
#include "frames/outside_video_dlg.h"

#include "frames/video_panel.h"
#include "platform/mfc/dc.h"
#include "platform/win32/input.h"
#include "res/resource_ids.h"

BEGIN_MESSAGE_MAP(COutsideVideoDlg, CDialog)
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

COutsideVideoDlg::COutsideVideoDlg(CWnd* pParent)
    : CDialog(IDD_OUTSIDE_VIDEO, pParent),
      m_bDragging(FALSE),
      m_hDC(nullptr),
      m_hDrawDib(nullptr),
      m_pBmi(nullptr),
      m_nFrameWidth(0),
      m_nFrameHeight(0)
{
}

COutsideVideoDlg::~COutsideVideoDlg()
{
    if (m_hDrawDib != nullptr) {
        DrawDibEnd(m_hDrawDib);
        DrawDibClose(m_hDrawDib);
    }
    delete m_pBmi;
}

void COutsideVideoDlg::DoDataExchange(CDataExchange*) {}

BOOL COutsideVideoDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    return TRUE;
}

BOOL COutsideVideoDlg::OnEraseBkgnd(CDC* pDC)
{
    CRect client;
    GetClientRect(&client);
    pDC->FillSolidRect(&client, RGB(0, 0, 0));
    return TRUE;
}

void COutsideVideoDlg::OnLButtonDown(UINT nFlags, CPoint point)
{
    m_ptDragStart = point;
    m_bDragging = TRUE;
    SetCapture();
    CDialog::OnLButtonDown(nFlags, point);
}

void COutsideVideoDlg::OnMouseMove(UINT nFlags, CPoint point)
{
    if (m_bDragging) {
        CRect rect;
        GetWindowRect(&rect);
        // The point is in client coordinates, which move with the window, so m_ptDragStart stays
        // fixed during a drag. Pressed at (10, 10) and moved to (15, 12), the window shifts by 5
        // and 2, and the cursor is at (10, 10) in it again.
        const int dx = point.x - m_ptDragStart.x;
        const int dy = point.y - m_ptDragStart.y;
        MoveWindow(rect.left + dx, rect.top + dy, rect.Width(), rect.Height(), TRUE);
    }
    CDialog::OnMouseMove(nFlags, point);
}

void COutsideVideoDlg::OnLButtonUp(UINT nFlags, CPoint point)
{
    if (m_bDragging) {
        ReleaseCapture();
        ClipCursor(nullptr);
        m_bDragging = FALSE;
    }
    CDialog::OnLButtonUp(nFlags, point);
}

void COutsideVideoDlg::OnDestroy()
{
    CDialog::OnDestroy();
    // A window destroyed in mid-drag gets no button-up message, so the mouse capture is given back
    // here.
    if (m_bDragging) {
        ReleaseCapture();
        ClipCursor(nullptr);
        m_bDragging = FALSE;
    }
}

void COutsideVideoDlg::SetupDisplay(HDC hdc, int width, int height)
{
    // Kept but not released by this class: the handle must stay valid for as long as DrawFrame is
    // called.
    m_hDC = hdc;
    m_nFrameWidth = width;
    m_nFrameHeight = height;
    delete m_pBmi;
    m_pBmi = NewFrameBitmapInfo(width, height);
    CRect client;
    GetClientRect(&client);
    CClientDC dc(this);
    dc.FillSolidRect(&client, RGB(0, 0, 0));
    if (m_hDrawDib != nullptr) {
        DrawDibEnd(m_hDrawDib);
        DrawDibClose(m_hDrawDib);
    }
    m_hDrawDib = DrawDibOpen();
    if (m_hDrawDib != nullptr) DrawDibBegin(m_hDrawDib, hdc, -1, -1, &m_pBmi->bmiHeader, width, height, DDF_ANIMATE);
}

void COutsideVideoDlg::DrawFrame(const BYTE* bits)
{
    if (bits == nullptr) return;
    DrawDibDraw(m_hDrawDib, m_hDC, 0, 0, -1, -1, &m_pBmi->bmiHeader, bits, 0, 0, m_nFrameWidth, m_nFrameHeight,
                DDF_SAME_HDC | DDF_SAME_DRAW);
}
