// The audio settings: which stream leads the recording.
#pragma once

#include "controls/xp_button.h"
#include "platform/mfc/dialog.h"

class CAudioSettingsDlg : public CDialog {
public:
    explicit CAudioSettingsDlg(CWnd* pParent = nullptr);
    ~CAudioSettingsDlg() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    afx_msg void OnMasterNone();
    afx_msg void OnMasterAudio();
    afx_msg void OnMasterVideo();
    DECLARE_MESSAGE_MAP()

public:
    // Carries IDC_SETTINGS_OK, whose click the message map routes to OnOK.
    CXPButton m_btnOK;
    // A button index, not a stream value: 0 none, 1 audio, 2 video, while g_nMasterStream holds
    // 255 for none.
    int m_nMasterRadio;
};
