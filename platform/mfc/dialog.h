// CDialog: windows built from the program's dialog templates, modal or modeless.
#pragma once

#include "platform/mfc/window.h"

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Runs the dialog in its own loop; the result is what EndDialog was given.
    virtual INT_PTR DoModal();
    // Creates the window without a loop of its own (modeless).
    virtual BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    void EndDialog(int nResult);
    // Dialog units of this dialog's template font to pixels.
    void MapDialogRect(LPRECT lpRect) const;

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

protected:
    UINT m_nIDHelp;
    CWnd* m_pParentWnd;

    DECLARE_MESSAGE_MAP()

private:
    friend struct WindowAccess;
    bool m_bModal = false;
    int m_nModalResult = -1;
};
