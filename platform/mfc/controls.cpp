#include "platform/mfc/controls.h"

#include <QAbstractButton>
#include <QButtonGroup>

#include "platform/user32/window_handle.h"

IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)

BEGIN_MESSAGE_MAP(CButton, CWnd)
END_MESSAGE_MAP()
BEGIN_MESSAGE_MAP(CStatic, CWnd)
END_MESSAGE_MAP()
BEGIN_MESSAGE_MAP(CEdit, CWnd)
END_MESSAGE_MAP()
BEGIN_MESSAGE_MAP(CComboBox, CWnd)
END_MESSAGE_MAP()

void CButton::DrawItem(LPDRAWITEMSTRUCT) {}

int CButton::GetCheck() const
{
    auto* button = qobject_cast<QAbstractButton*>(WidgetOf(m_hWnd));
    return button != nullptr && button->isChecked() ? 1 : 0;
}

void CButton::SetCheck(int nCheck)
{
    auto* button = qobject_cast<QAbstractButton*>(WidgetOf(m_hWnd));
    if (button == nullptr) return;
    // An exclusive group refuses to clear its checked button; Windows allows it.
    QButtonGroup* group = button->group();
    const bool exclusive = group != nullptr && group->exclusive();
    if (exclusive) group->setExclusive(false);
    button->setChecked(nCheck != 0);
    if (exclusive) group->setExclusive(true);
}

void CComboBox::GetLBText(int nIndex, CString& rString) const
{
    auto* self = const_cast<CComboBox*>(this);
    const LRESULT length = self->SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(nIndex));
    if (length == CB_ERR) {
        rString = CString();
        return;
    }
    std::string text(static_cast<size_t>(length) + 1, '\0');
    self->SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    rString = CString(text);
}
