// The standard controls of dialog templates.
#pragma once

#include "platform/mfc/window.h"
#include "platform/win32/gdi.h"

class CButton : public CWnd {
    DECLARE_DYNAMIC(CButton)
public:
    // Paints an owner-drawn button (BS_OWNERDRAW); the platform calls it for every paint.
    virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct);
    // DDX_Radio treats a nonzero result as checked and passes 1 or 0 to SetCheck.
    int GetCheck() const;
    void SetCheck(int nCheck);

protected:
    DECLARE_MESSAGE_MAP()
};

class CStatic : public CWnd {
    DECLARE_DYNAMIC(CStatic)
protected:
    DECLARE_MESSAGE_MAP()
};

class CEdit : public CWnd {
    DECLARE_DYNAMIC(CEdit)
protected:
    DECLARE_MESSAGE_MAP()
};

class CComboBox : public CWnd {
    DECLARE_DYNAMIC(CComboBox)
public:
    // Returns the index the list gave the new entry; a negative value (CB_ERR or CB_ERRSPACE)
    // reports failure, so test it before using it as an index.
    int AddString(LPCTSTR lpszString) { return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(lpszString))); }
    int InsertString(int nIndex, LPCTSTR lpszString)
    {
        return static_cast<int>(SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpszString)));
    }
    void ResetContent() { SendMessage(CB_RESETCONTENT); }
    // An index of -1 clears the selection; the message then answers CB_ERR although nothing went
    // wrong.
    int SetCurSel(int nSelect) { return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(nSelect))); }
    // SendMessage is not a const member, hence the cast; the message itself just reads. The result
    // is CB_ERR (-1) while no entry is selected.
    int GetCurSel() const { return static_cast<int>(const_cast<CComboBox*>(this)->SendMessage(CB_GETCURSEL)); }
    int GetCount() const { return static_cast<int>(const_cast<CComboBox*>(this)->SendMessage(CB_GETCOUNT)); }
    void GetLBText(int nIndex, CString& rString) const;

protected:
    DECLARE_MESSAGE_MAP()
};
