// CWnd on the layer's window handles.
#include "platform/mfc/window.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/mfc/app.h"
#include "platform/mfc/controls.h"
#include "platform/mfc/data_exchange.h"
#include "platform/mfc/dc.h"
#include "platform/user32/default_window_proc.h"
#include "platform/user32/window_functions.h"
#include "platform/user32/timers.h"
#include "platform/user32/window_handle.h"
#include "platform/user32/window_messages.h"
#include "platform/user32/window_state.h"
#include "platform/user32/window_text.h"
#include "platform/win32/input.h"

namespace {

// Every window's messages go to its object's map.
LRESULT ClassWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // FromHandle makes a wrapper for a window that has no object yet, so even its first message
    // finds a map. A handle that is not a window is answered with 0.
    CWnd* target = CWnd::FromHandle(hWnd);
    return target != nullptr ? target->WindowProc(message, wParam, lParam) : 0;
}

// Initialised for its side effect: the comma expression installs the procedure along with this
// file's other statics, and the value true is incidental.
const bool kWindowProcedureSet = (SetWindowProcedure(&ClassWindowProc), true);

}  // namespace

IMPLEMENT_DYNAMIC(CWnd, CObject)

const AFX_MSGMAP* CWnd::GetThisMessageMap()
{
    // The root of the map chain: no entries besides the terminator, and no base, which ends a
    // walk.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
    static const AFX_MSGMAP messageMap = {nullptr, entries};
    return &messageMap;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

CWnd::CWnd() = default;

CWnd::~CWnd()
{
    // Nothing is done when the window is already gone or another object has taken its messages
    // over. That covers a handle's own wrapper while a program's object is attached.
    if (IsWindow(m_hWnd) && m_hWnd->object == this) {
        // A control the program attached goes back to the window's own object;
        // a window this object made goes with it.
        if (m_hWnd->parent != nullptr) UnsubclassWindow();
        else ::DestroyWindow(m_hWnd);
    }
}

// Finds the object that receives the window's messages now. One attached by SubclassWindow comes
// first; otherwise the handle gets a wrapper to suit its kind, made once and owned by the handle,
// so callers must not delete it.
CWnd* CWnd::FromHandle(HWND hWnd)
{
    if (!IsWindow(hWnd)) return nullptr;
    if (hWnd->object != nullptr) return static_cast<CWnd*>(hWnd->object);
    if (hWnd->ownObject == nullptr) {
        std::unique_ptr<CWnd> own;
        // Each WindowKind needs a case here, because own is dereferenced right after the switch.
        switch (hWnd->kind) {
        case WindowKind::PushButton:
        case WindowKind::RadioButton:
        case WindowKind::GroupBox: own = std::make_unique<CButton>(); break;
        case WindowKind::ComboBox: own = std::make_unique<CComboBox>(); break;
        case WindowKind::Edit: own = std::make_unique<CEdit>(); break;
        case WindowKind::Label:
        case WindowKind::Static:
        case WindowKind::Icon: own = std::make_unique<CStatic>(); break;
        case WindowKind::Dialog: own = std::make_unique<CWnd>(); break;
        }
        // Linked directly instead of through SubclassWindow, so PreSubclassWindow is not called
        // for a wrapper.
        own->m_hWnd = hWnd;
        hWnd->ownObject = std::move(own);
    }
    hWnd->object = hWnd->ownObject.get();
    return static_cast<CWnd*>(hWnd->object);
}

// Takes over the window's messages. The handle keeps its own wrapper, if it has one, for
// UnsubclassWindow to put back. An object holds one window at a time, so a second call without
// detaching fails.
BOOL CWnd::SubclassWindow(HWND hWnd)
{
    if (!IsWindow(hWnd) || m_hWnd != nullptr) return FALSE;
    hWnd->object = this;
    m_hWnd = hWnd;
    // Called once both links are set, so an override can already use the window.
    PreSubclassWindow();
    return TRUE;
}

HWND CWnd::UnsubclassWindow()
{
    HWND hWnd = m_hWnd;
    // Left alone if another object has attached since. Without a wrapper this stores null, and
    // FromHandle makes one when it is next asked.
    if (IsWindow(hWnd) && hWnd->object == this) hWnd->object = hWnd->ownObject.get();
    m_hWnd = nullptr;
    return hWnd;
}

void CWnd::PreSubclassWindow() {}

BOOL CWnd::DestroyWindow() { return ::DestroyWindow(m_hWnd); }

BOOL CWnd::ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
BOOL CWnd::EnableWindow(BOOL bEnable) { return ::EnableWindow(m_hWnd, bEnable); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
BOOL CWnd::IsIconic() const { return ::IsIconic(m_hWnd); }

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint)
{
    ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, bRepaint);
}

void CWnd::MoveWindow(LPCRECT lpRect, BOOL bRepaint)
{
    // The rectangle holds edges while the other overload takes a size: left 10 and right 50 give a
    // width of 40.
    MoveWindow(lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top, bRepaint);
}

void CWnd::GetWindowRect(LPRECT lpRect) const { ::GetWindowRect(m_hWnd, lpRect); }
void CWnd::GetClientRect(LPRECT lpRect) const { ::GetClientRect(m_hWnd, lpRect); }
void CWnd::ScreenToClient(LPPOINT lpPoint) const { ::ScreenToClient(m_hWnd, lpPoint); }

void CWnd::ScreenToClient(LPRECT lpRect) const
{
    // The corners are converted one by one through the point overload. With the client origin at
    // screen (100, 50), the rectangle 110, 60, 150, 90 becomes 10, 10, 50, 40.
    POINT topLeft{lpRect->left, lpRect->top};
    POINT bottomRight{lpRect->right, lpRect->bottom};
    ScreenToClient(&topLeft);
    ScreenToClient(&bottomRight);
    *lpRect = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

void CWnd::ClientToScreen(LPPOINT lpPoint) const { ::ClientToScreen(m_hWnd, lpPoint); }
// The window passed in is ignored; the centring is on the screen.
void CWnd::CenterWindow(CWnd*) { CenterWindowOnScreen(m_hWnd); }
DWORD CWnd::GetStyle() const { return GetWindowStyle(m_hWnd); }
BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT) { return ModifyWindowStyle(m_hWnd, dwRemove, dwAdd); }
int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
CWnd* CWnd::GetParent() const { return IsWindow(m_hWnd) ? FromHandle(::GetParent(m_hWnd)) : nullptr; }
CWnd* CWnd::GetDlgItem(int nID) const { return FromHandle(::GetDlgItem(m_hWnd, nID)); }

CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
CWnd* CWnd::GetFocus() { return FromHandle(::GetFocus()); }

HICON CWnd::SetIcon(HICON hIcon, BOOL)
{
    // The result is null whatever icon was there before, so a caller cannot use it to restore one.
    SetWindowIcon(m_hWnd, hIcon);
    return nullptr;
}

// Sent as a message, so a WM_SETTEXT entry in the window's map can handle the change.
void CWnd::SetWindowText(LPCTSTR lpszString) { SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpszString)); }

void CWnd::GetWindowText(CString& rString) const
{
    // One more byte for the terminating null: "Open" needs 5. It also keeps the buffer from being
    // empty when the window has no text.
    std::vector<char> text(static_cast<std::size_t>(::GetWindowTextLength(m_hWnd)) + 1);
    ::GetWindowText(m_hWnd, text.data(), static_cast<int>(text.size()));
    rString = CString(text.data());
}

int CWnd::GetWindowText(LPTSTR lpszStringBuf, int nMaxCount) const
{
    return ::GetWindowText(m_hWnd, lpszStringBuf, nMaxCount);
}

int CWnd::GetWindowTextLength() const { return ::GetWindowTextLength(m_hWnd); }

void CWnd::SetDlgItemText(int nID, LPCTSTR lpszString)
{
    // An id that matches no control is passed over silently.
    if (CWnd* item = GetDlgItem(nID)) item->SetWindowText(lpszString);
}

void CWnd::Invalidate(BOOL bErase) { ::InvalidateRect(m_hWnd, nullptr, bErase); }
void CWnd::InvalidateRect(LPCRECT lpRect, BOOL bErase) { ::InvalidateRect(m_hWnd, lpRect, bErase); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }

CDC* CWnd::GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }

int CWnd::ReleaseDC(CDC* pDC) { return pDC != nullptr ? ::ReleaseDC(m_hWnd, pDC->m_hDC) : 0; }

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, void*) { return ::SetTimer(m_hWnd, nIDEvent, nElapse); }
BOOL CWnd::KillTimer(UINT_PTR nIDEvent) { return ::KillTimer(m_hWnd, nIDEvent); }

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) { return ::SendMessage(m_hWnd, message, wParam, lParam); }
BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) { return ::PostMessage(m_hWnd, message, wParam, lParam); }

CWnd* CWnd::SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }

int CWnd::MessageBox(LPCTSTR lpszText, LPCTSTR lpszCaption, UINT nType)
{
    // A null caption falls back to the application's name.
    return ::MessageBox(m_hWnd, lpszText, lpszCaption != nullptr ? lpszCaption : AfxGetAppName(), nType);
}

// Runs the class's DoDataExchange in the direction the flag gives. A CUserException thrown on the
// way stops the exchange and becomes FALSE; nothing here undoes the fields already exchanged.
// Other exceptions pass through to the caller.
BOOL CWnd::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange dx(this, bSaveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (const CUserException&) {
        return FALSE;
    }
    return TRUE;
}

void CWnd::DoDataExchange(CDataExchange*) {}

// Searches the maps from the object's own class up to CWnd, and the first match wins, so an entry
// in a derived class hides its base's. Commands go through OnCommand instead, since they must
// match on code and id as well. Whatever finds no handler ends in DefWindowProc.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND) {
        if (OnCommand(wParam, lParam)) return 0;
        return DefWindowProc(message, wParam, lParam);
    }
    for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
         map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->pfn != nullptr; ++entry)
            if (entry->nMessage == message && message != WM_COMMAND) return entry->pfn(this, wParam, lParam);
    }
    return DefWindowProc(message, wParam, lParam);
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // The high word is the notification code and the low word the control's id: 0x000103E9 is code
    // 1 from control 1001.
    const UINT code = HIWORD(wParam);
    const UINT id = LOWORD(wParam);
    for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
         map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->pfn != nullptr; ++entry) {
            if (entry->nMessage == WM_COMMAND && entry->nCode == code && entry->nID == id) {
                // The handler's result is dropped; TRUE makes WindowProc answer 0 and skip the
                // default handling.
                entry->pfn(this, wParam, lParam);
                return TRUE;
            }
        }
    }
    return FALSE;
}

// These base handlers are what an override reaches when it calls its base class. They ignore their
// arguments and pass on the message as it arrived, so an override that changes an argument before
// the call has no effect on the default handling.
void CWnd::OnPaint() { Default(); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
HCURSOR CWnd::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::DefWindowProc(m_hWnd, message, wParam, lParam);
}

// Hands the message in progress for this window to the default procedure, with the parameters
// CurrentMessage reports. When it reports none, as it may outside a handler, nothing is forwarded
// and the result is 0.
LRESULT CWnd::Default()
{
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    if (!CurrentMessage(m_hWnd, &message, &wParam, &lParam)) return 0;
    return DefWindowProc(message, wParam, lParam);
}
