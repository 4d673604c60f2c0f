// The skinned push button: rounded outline, vertical gradient, hover and focus
// lines, caption pressed by one pixel, embossed when disabled.
#pragma once

#include "platform/mfc/controls.h"
#include "platform/mfc/dc.h"

class CXPButton : public CButton {
    DECLARE_DYNCREATE(CXPButton)
public:
    CXPButton();
    ~CXPButton() override;

protected:
    void PreSubclassWindow() override;
    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;

    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg LRESULT OnMouseLeave(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMouseHover(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

    void FillGradient(CDC* pDC, CRect rect);
    void DrawEdgeLines(CDC* pDC, CRect rect);

    CPen m_penOutline;
    CPen m_penHoverLeft;
    CPen m_penHoverTop;
    CPen m_penHoverRight;
    CPen m_penHoverBottom;
    CPen m_penFocusLeft;
    CPen m_penFocusTop;
    CPen m_penFocusRight;
    CPen m_penFocusBottom;
    BOOL m_bHover;
    BOOL m_bTracking;
    BOOL m_bFocus;
    BOOL m_bEmphasis;
};
