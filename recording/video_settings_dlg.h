// The recorder settings: the AVI counter and the place of the next recording.
#pragma once

#include "controls/xp_button.h"
#include "platform/mfc/dialog.h"
#include "platform/mfc/string_class.h"

class CVideoSettingsDlg : public CDialog {
public:
    explicit CVideoSettingsDlg(CWnd* pParent = nullptr);
    ~CVideoSettingsDlg() override;

    INT_PTR DoModal() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

    afx_msg void OnCounterChange();
    afx_msg void OnBrowse();
    DECLARE_MESSAGE_MAP()

public:
    CXPButton m_btnOK;
    CXPButton m_btnBrowse;
    CString m_strPath;
    UINT m_nCounter;
};
