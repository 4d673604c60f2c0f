// The outside window: a captionless-title popup that shows the picture and is
// dragged with the left mouse button.
#pragma once

#include "platform/mfc/dialog.h"
#include "platform/vfw/drawdib.h"

class COutsideVideoDlg : public CDialog {
public:
    explicit COutsideVideoDlg(CWnd* pParent);
    ~COutsideVideoDlg() override;

    void SetupDisplay(HDC hdc, int width, int height);
    void DrawFrame(const BYTE* bits);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    // The window closes only through the main window: Escape and Enter leave it shown.
    void OnOK() override {}
    void OnCancel() override {}

    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

    CPoint m_ptDragStart;
    BOOL m_bDragging;
    HDC m_hDC;
    HDRAWDIB m_hDrawDib;
    BITMAPINFO* m_pBmi;
    int m_nFrameWidth;
    int m_nFrameHeight;
};
