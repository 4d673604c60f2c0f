/*
 * Connects the control classes to the windows behind them. Check states go straight to the button
 * functions by window handle, combo box texts are fetched by messages, and a reflected draw
 * message reaches the virtual DrawItem through CButton's message map.
 */
#include "platform/mfc/controls.h"

#include <string>

#include "platform/user32/button.h"
#include "platform/user32/window_messages.h"

IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)

// An owner-drawn button paints itself through DrawItem; other windows leave the message unhandled.
BEGIN_MESSAGE_MAP(CButton, CWnd)
    AFX_MESSAGE_ENTRY(OCM_DRAWITEM, static_cast<CButton*>(w)->DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam)); return TRUE;)
END_MESSAGE_MAP()
BEGIN_MESSAGE_MAP(CStatic, CWnd)
END_MESSAGE_MAP()
BEGIN_MESSAGE_MAP(CEdit, CWnd)
END_MESSAGE_MAP()
BEGIN_MESSAGE_MAP(CComboBox, CWnd)
END_MESSAGE_MAP()

void CButton::DrawItem(LPDRAWITEMSTRUCT) {}

int CButton::GetCheck() const { return ButtonGetCheck(m_hWnd); }

void CButton::SetCheck(int nCheck) { ButtonSetCheck(m_hWnd, nCheck); }

void CComboBox::GetLBText(int nIndex, CString& rString) const
{
    auto* self = const_cast<CComboBox*>(this);
    // The length comes first, both to size the buffer and to catch a bad index, which leaves
    // rString empty.
    const LRESULT length = self->SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(nIndex));
    if (length == CB_ERR) {
        rString = CString();
        return;
    }
    // The extra byte takes the terminating zero that CB_GETLBTEXT writes: a text of 4 bytes needs
    // 5, and the resize then drops the last.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    self->SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    rString = CString(text);
}
