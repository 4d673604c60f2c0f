// Dialog data exchange with the class library's own validation messages.
#include "platform/mfc/data_exchange.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/mfc/app.h"
#include "platform/mfc/controls.h"
#include "platform/user32/edit.h"
#include "platform/user32/window_handle.h"
#include "platform/user32/window_state.h"

// Overwrites what the previous call remembered, so Fail acts on the control prepared last. An id
// without a control leaves a null handle here, and callers must expect it.
HWND CDataExchange::PrepareCtrl(int nIDC)
{
    CWnd* control = m_pDlgWnd->GetDlgItem(nIDC);
    m_hWndLastControl = control != nullptr ? control->m_hWnd : nullptr;
    m_bEditLastControl = FALSE;
    return m_hWndLastControl;
}

HWND CDataExchange::PrepareEditCtrl(int nIDC)
{
    HWND hWnd = PrepareCtrl(nIDC);
    // Must come after PrepareCtrl, which resets the flag to FALSE.
    m_bEditLastControl = TRUE;
    return hWnd;
}

void CDataExchange::Fail()
{
    // While members are being written to the controls there is no user input to correct, so the
    // focus stays where it is and just the exception goes out.
    if (!m_bSaveAndValidate) throw CUserException{};
    if (IsWindow(m_hWndLastControl)) {
        ::SetFocus(m_hWndLastControl);
        if (m_bEditLastControl) EditSelectAll(m_hWndLastControl);
    }
    throw CUserException{};
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    // The exchange runs again on every UpdateData, so a control attached by an earlier run is left
    // alone instead of being subclassed twice.
    if (rControl.m_hWnd != nullptr) return;
    HWND hWnd = pDX->PrepareCtrl(nIDC);
    if (hWnd == nullptr || !rControl.SubclassWindow(hWnd)) pDX->Fail();
}

void DDX_Radio(CDataExchange* pDX, int nIDC, int& value)
{
    HWND first = pDX->PrepareCtrl(nIDC);
    if (!IsWindow(first) || first->parent == nullptr) return;
    // The group runs from nIDC through the radios that follow it in template order.
    const auto& siblings = first->parent->children;
    auto it = std::find(siblings.begin(), siblings.end(), first);
    // Stays -1 when no radio of the group is checked.
    if (pDX->m_bSaveAndValidate) value = -1;
    for (int index = 0; it != siblings.end(); ++it, ++index) {
        HWND radio = *it;
        // A child that is not a radio button ends the group, and so does a later radio with
        // WS_GROUP, which starts the next one. The first radio usually carries WS_GROUP itself, so
        // index 0 is exempt.
        if (radio->kind != WindowKind::RadioButton || (index > 0 && (radio->style & WS_GROUP) != 0)) break;
        auto* button = static_cast<CButton*>(CWnd::FromHandle(radio));
        if (pDX->m_bSaveAndValidate) {
            // The value is the position within the group, not the control id: with nIDC checked it
            // is 0, with the second radio after it 2. The loop runs on, so the last checked radio
            // decides.
            if (button->GetCheck() != 0) value = index;
        } else {
            button->SetCheck(index == value ? 1 : 0);
        }
    }
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value)
{
    HWND hWnd = pDX->PrepareEditCtrl(nIDC);
    CWnd* control = CWnd::FromHandle(hWnd);
    // Without a control the member keeps its value and no failure is raised.
    if (control == nullptr) return;
    if (pDX->m_bSaveAndValidate) control->GetWindowText(value);
    else control->SetWindowText(value);
}

namespace {

// Reads an optionally signed decimal number with only blanks around it.
bool ParseNumber(const CString& text, bool allowSign, long long* number)
{
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    const char* start = p;
    if (*p == '-' || *p == '+') {
        // Refused by its sign alone, so even "-0" is no unsigned number.
        if (!allowSign && *p == '-') return false;
        ++p;
    }
    // strtoll would skip blanks and accept an empty string as 0. Requiring a digit here rejects
    // empty text, a lone sign and "- 5".
    if (*p < '0' || *p > '9') return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would look
    // like a new one.
    errno = 0;
    char* end = nullptr;
    // Parsing restarts at the sign, not at the digit: for " -12 " start points at the minus, the
    // value is -12 and end stops at the trailing blank.
    const long long value = std::strtoll(start, &end, 10);
    if (errno == ERANGE) return false;
    while (*end == ' ' || *end == '\t') ++end;
    // Rejects leftovers such as "12a" or "1 2".
    if (*end != '\0') return false;
    *number = value;
    return true;
}

}  // namespace

void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value)
{
    HWND hWnd = pDX->PrepareEditCtrl(nIDC);
    CWnd* control = CWnd::FromHandle(hWnd);
    if (control == nullptr) return;
    if (pDX->m_bSaveAndValidate) {
        CString text;
        control->GetWindowText(text);
        long long number = 0;
        // The 64-bit number makes the upper bound testable before the cast: 4294967295 passes,
        // 4294967296 fails instead of wrapping to 0.
        if (!ParseNumber(text, false, &number) || number < 0 || number > 0xFFFFFFFFLL) {
            AfxMessageBox("Please enter an unsigned integer.");
            // Fail throws, so the assignment below is not reached and the member keeps its old
            // value.
            pDX->Fail();
        }
        value = static_cast<UINT>(number);
    } else {
        CString text;
        text.Format("%u", value);
        control->SetWindowText(text);
    }
}

void DDX_Text(CDataExchange* pDX, int nIDC, int& value)
{
    HWND hWnd = pDX->PrepareEditCtrl(nIDC);
    CWnd* control = CWnd::FromHandle(hWnd);
    if (control == nullptr) return;
    if (pDX->m_bSaveAndValidate) {
        CString text;
        control->GetWindowText(text);
        long long number = 0;
        // Both signs are allowed here, and the limits are tested in 64 bits so that 2147483648 is
        // refused rather than narrowed.
        if (!ParseNumber(text, true, &number) || number < INT32_MIN || number > INT32_MAX) {
            AfxMessageBox("Please enter an integer.");
            pDX->Fail();
        }
        value = static_cast<int>(number);
    } else {
        CString text;
        text.Format("%d", value);
        control->SetWindowText(text);
    }
}

void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal)
{
    // Both limits are inclusive, and nothing is checked while the controls are being filled. Call
    // it right after the DDX_Text of the same control, because Fail puts the focus on the control
    // prepared last.
    if (!pDX->m_bSaveAndValidate || (value >= minVal && value <= maxVal)) return;
    CString message;
    message.Format("Please enter an integer between %u and %u.", minVal, maxVal);
    AfxMessageBox(message);
    pDX->Fail();
}
