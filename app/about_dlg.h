// The About box; a fixed click sequence shows a hidden picture.
#pragma once

#include "controls/xp_button.h"
#include "platform/mfc/dialog.h"

class CAboutDlg : public CDialog {
public:
    CAboutDlg();
    ~CAboutDlg() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    afx_msg void OnRButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnRButtonUp(UINT nFlags, CPoint point);
    DECLARE_MESSAGE_MAP()

    BYTE m_nClickState;
    CXPButton m_btnOK;
    // Filled in OnInitDialog and moved to its control by DoDataExchange.
    CString m_strLine;

private:
    // Draws outside WM_PAINT, so the next repaint of the window wipes the picture. Without the
    // bitmap resource it draws nothing.
    void DrawHiddenPicture();
};
