// The image settings: where Timer shot saves its picture.
#pragma once

#include "controls/xp_button.h"
#include "platform/mfc/dialog.h"
#include "platform/mfc/string_class.h"

// Works on its own copy of the path until OK is clicked, so the shared setting does not change
// while the dialog is open.
class CImageSettingsDlg : public CDialog {
public:
    explicit CImageSettingsDlg(CWnd* pParent = nullptr);
    ~CImageSettingsDlg() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    afx_msg void OnClickOK();
    afx_msg void OnSamePath();
    afx_msg void OnSpecifiedPath();
    afx_msg void OnBrowse();
    DECLARE_MESSAGE_MAP()

    void EnablePathControls(BOOL enable);

public:
    CXPButton m_btnOK;
    CXPButton m_btnBrowse;
    CString m_strPath;
    // 0 for the default path, 1 for a chosen one, matching the order of the radio buttons.
    int m_nSaveMode;
};
