#include "controls/mem_dc.h"

CMemDC::CMemDC(CDC* pDC) : m_pOldBitmap(nullptr), m_pTargetDC(pDC), m_bOffscreen(!pDC->IsPrinting())
{
    pDC->GetClipBox(&m_rcArea);
    if (m_bOffscreen) {
        CreateCompatibleDC(pDC);
        // The bitmap covers the clip box in device pixels; the window origin then makes
        // logical coordinates here the same as on the target.
        pDC->LPtoDP(&m_rcArea);
        m_bmpOffscreen.CreateCompatibleBitmap(pDC, m_rcArea.Width(), m_rcArea.Height());
        m_pOldBitmap = SelectObject(&m_bmpOffscreen);
        SetMapMode(pDC->GetMapMode());
        pDC->DPtoLP(&m_rcArea);
        SetWindowOrg(m_rcArea.left, m_rcArea.top);
    } else {
        // A printer gets the drawing directly: borrow its handles.
        m_bPrinting = pDC->m_bPrinting;
        m_hDC = pDC->m_hDC;
        m_hAttribDC = pDC->m_hAttribDC;
    }
    FillSolidRect(m_rcArea, pDC->GetBkColor());
}

CMemDC::~CMemDC()
{
    if (m_bOffscreen) {
        m_pTargetDC->BitBlt(m_rcArea.left, m_rcArea.top, m_rcArea.Width(), m_rcArea.Height(), this, m_rcArea.left,
                            m_rcArea.top, SRCCOPY);
        if (m_pOldBitmap != nullptr) SelectObject(m_pOldBitmap);
    } else {
        m_hDC = nullptr;
        m_hAttribDC = nullptr;
    }
}
