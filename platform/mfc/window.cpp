// CWnd on the layer's window handles.
#include "platform/mfc/window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QWidget>
#include <cstring>

#include "platform/mfc/controls.h"
#include "platform/mfc/data_exchange.h"
#include "platform/mfc/dc.h"
#include "platform/mfc/device_context.h"
#include "platform/mfc/window_handle.h"
#include "platform/win32/input.h"

IMPLEMENT_DYNAMIC(CWnd, CObject)

const AFX_MSGMAP* CWnd::GetThisMessageMap()
{
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
    static const AFX_MSGMAP messageMap = {nullptr, entries};
    return &messageMap;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

CWnd::CWnd() = default;

CWnd::~CWnd()
{
    if (IsWindow(m_hWnd) && m_hWnd->wnd == this) {
        // A control the program attached goes back to the window's own object;
        // a window this object made goes with it.
        if (m_hWnd->parent != nullptr) UnsubclassWindow();
        else DestroyWindowHandle(m_hWnd);
    }
}

CWnd* CWnd::FromHandle(HWND hWnd)
{
    if (!IsWindow(hWnd)) return nullptr;
    if (hWnd->wnd != nullptr) return hWnd->wnd;
    if (hWnd->ownWrapper == nullptr) {
        switch (hWnd->kind) {
        case WindowKind::PushButton:
        case WindowKind::RadioButton:
        case WindowKind::GroupBox: hWnd->ownWrapper = std::make_unique<CButton>(); break;
        case WindowKind::ComboBox: hWnd->ownWrapper = std::make_unique<CComboBox>(); break;
        case WindowKind::Edit: hWnd->ownWrapper = std::make_unique<CEdit>(); break;
        case WindowKind::Label:
        case WindowKind::Static:
        case WindowKind::Icon: hWnd->ownWrapper = std::make_unique<CStatic>(); break;
        case WindowKind::Dialog: hWnd->ownWrapper = std::make_unique<CWnd>(); break;
        }
        hWnd->ownWrapper->m_hWnd = hWnd;
    }
    hWnd->wnd = hWnd->ownWrapper.get();
    return hWnd->wnd;
}

BOOL CWnd::SubclassWindow(HWND hWnd)
{
    if (!IsWindow(hWnd) || m_hWnd != nullptr) return FALSE;
    hWnd->wnd = this;
    m_hWnd = hWnd;
    PreSubclassWindow();
    return TRUE;
}

HWND CWnd::UnsubclassWindow()
{
    HWND hWnd = m_hWnd;
    if (IsWindow(hWnd) && hWnd->wnd == this) hWnd->wnd = hWnd->ownWrapper.get();
    m_hWnd = nullptr;
    return hWnd;
}

void CWnd::PreSubclassWindow() {}

BOOL CWnd::DestroyWindow()
{
    if (!IsWindow(m_hWnd)) return FALSE;
    DestroyWindowHandle(m_hWnd);
    return TRUE;
}

BOOL CWnd::ShowWindow(int nCmdShow)
{
    QWidget* widget = WidgetOf(m_hWnd);
    if (widget == nullptr) return FALSE;
    const BOOL wasVisible = widget->isVisible() ? TRUE : FALSE;
    if (nCmdShow == SW_HIDE) widget->hide();
    else widget->show();
    return wasVisible;
}

BOOL CWnd::IsWindowVisible() const
{
    QWidget* widget = WidgetOf(m_hWnd);
    return widget != nullptr && widget->isVisible() ? TRUE : FALSE;
}

BOOL CWnd::EnableWindow(BOOL bEnable)
{
    QWidget* widget = WidgetOf(m_hWnd);
    if (widget == nullptr) return FALSE;
    const BOOL wasDisabled = widget->isEnabled() ? FALSE : TRUE;
    HWND dialog = m_hWnd->parent;
    QWidget* dialogWidget = WidgetOf(dialog);
    // Windows leaves the focus on a control it disables, where keys reach nothing; Qt would
    // move it on to the next control. The dialog itself holds it meanwhile.
    if (!bEnable && dialogWidget != nullptr && widget->isEnabled() && widget->window()->focusWidget() == widget) {
        dialogWidget->setFocus(Qt::OtherFocusReason);
        dialog->keptFocus = m_hWnd;
    }
    widget->setEnabled(bEnable != FALSE);
    if (bEnable && dialogWidget != nullptr && dialog->keptFocus == m_hWnd) {
        dialog->keptFocus = nullptr;
        if (dialogWidget->focusWidget() == dialogWidget) widget->setFocus(Qt::OtherFocusReason);
    }
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const
{
    QWidget* widget = WidgetOf(m_hWnd);
    return widget != nullptr && widget->isEnabled() ? TRUE : FALSE;
}

BOOL CWnd::IsIconic() const
{
    QWidget* widget = WidgetOf(m_hWnd);
    return widget != nullptr && widget->isMinimized() ? TRUE : FALSE;
}

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint)
{
    QWidget* widget = WidgetOf(m_hWnd);
    if (widget == nullptr) return;
    if (widget->isWindow()) {
        // Outer size: the frame the window system adds comes off the client area.
        const QSize frame = widget->frameGeometry().size() - widget->size();
        const QSize client(std::max(0, nWidth - frame.width()), std::max(0, nHeight - frame.height()));
        widget->move(x, y);
        widget->setFixedSize(client);
    } else {
        widget->setGeometry(x, y, std::max(0, nWidth), std::max(0, nHeight));
    }
    if (bRepaint) Invalidate(TRUE);
}

void CWnd::MoveWindow(LPCRECT lpRect, BOOL bRepaint)
{
    MoveWindow(lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top, bRepaint);
}

void CWnd::GetWindowRect(LPRECT lpRect) const
{
    QWidget* widget = WidgetOf(m_hWnd);
    if (widget == nullptr) {
        *lpRect = RECT{0, 0, 0, 0};
        return;
    }
    QRect r;
    if (widget->isWindow()) r = widget->frameGeometry();
    else r = QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    *lpRect = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

void CWnd::GetClientRect(LPRECT lpRect) const
{
    const QRect r = IsWindow(m_hWnd) ? m_hWnd->ClientRect() : QRect();
    *lpRect = RECT{0, 0, r.width(), r.height()};
}

void CWnd::ScreenToClient(LPPOINT lpPoint) const
{
    QWidget* widget = WidgetOf(m_hWnd);
    if (widget == nullptr) return;
    const QPoint p = widget->mapFromGlobal(QPoint(lpPoint->x, lpPoint->y)) - QPoint(m_hWnd->borderWidth, m_hWnd->borderWidth);
    *lpPoint = POINT{p.x(), p.y()};
}

void CWnd::ScreenToClient(LPRECT lpRect) const
{
    POINT topLeft{lpRect->left, lpRect->top};
    POINT bottomRight{lpRect->right, lpRect->bottom};
    ScreenToClient(&topLeft);
    ScreenToClient(&bottomRight);
    *lpRect = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

void CWnd::ClientToScreen(LPPOINT lpPoint) const
{
    QWidget* widget = WidgetOf(m_hWnd);
    if (widget == nullptr) return;
    const QPoint p = widget->mapToGlobal(QPoint(lpPoint->x + m_hWnd->borderWidth, lpPoint->y + m_hWnd->borderWidth));
    *lpPoint = POINT{p.x(), p.y()};
}

void CWnd::CenterWindow(CWnd*)
{
    QWidget* widget = WidgetOf(m_hWnd);
    if (widget == nullptr) return;
    QScreen* screen = widget->screen() != nullptr ? widget->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    const QSize size = widget->frameGeometry().size();
    widget->move(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2);
}

DWORD CWnd::GetStyle() const
{
    if (!IsWindow(m_hWnd)) return 0;
    DWORD style = m_hWnd->style & ~(WS_VISIBLE | WS_DISABLED);
    if (m_hWnd->widget->isVisible()) style |= WS_VISIBLE;
    if (!m_hWnd->widget->isEnabled()) style |= WS_DISABLED;
    return style;
}

BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT)
{
    if (!IsWindow(m_hWnd)) return FALSE;
    const DWORD before = m_hWnd->style;
    m_hWnd->style = (before & ~dwRemove) | dwAdd;
    if (m_hWnd->style != before) {
        // A program-painted control covers its whole rectangle: nothing behind it repaints.
        m_hWnd->widget->setAttribute(Qt::WA_OpaquePaintEvent, m_hWnd->ProgramPainted());
        EnsureSurface(m_hWnd);
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
    }
    return m_hWnd->style != before ? TRUE : FALSE;
}

int CWnd::GetDlgCtrlID() const { return IsWindow(m_hWnd) ? m_hWnd->id : 0; }

CWnd* CWnd::GetParent() const { return IsWindow(m_hWnd) ? FromHandle(m_hWnd->parent) : nullptr; }

CWnd* CWnd::GetDlgItem(int nID) const
{
    if (!IsWindow(m_hWnd)) return nullptr;
    for (HWND child : m_hWnd->children)
        if (child->id == nID) return FromHandle(child);
    return nullptr;
}

CWnd* CWnd::SetFocus()
{
    CWnd* previous = GetFocus();
    if (QWidget* widget = WidgetOf(m_hWnd)) widget->setFocus(Qt::OtherFocusReason);
    return previous;
}

CWnd* CWnd::GetFocus() { return FromHandle(HandleOfWidget(QApplication::focusWidget())); }

HICON CWnd::SetIcon(HICON hIcon, BOOL)
{
    QWidget* widget = WidgetOf(m_hWnd);
    if (widget != nullptr && hIcon != nullptr) widget->setWindowIcon(QIcon(QPixmap::fromImage(hIcon->image)));
    return nullptr;
}

void CWnd::SetWindowText(LPCTSTR lpszString) { SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpszString)); }

void CWnd::GetWindowText(CString& rString) const
{
    QWidget* widget = WidgetOf(m_hWnd);
    QString text;
    if (widget == nullptr) text.clear();
    else if (m_hWnd->kind == WindowKind::Dialog) text = TitleText(widget);
    else if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
    else if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
    else if (auto* edit = qobject_cast<QLineEdit*>(widget)) text = edit->text();
    else if (auto* group = qobject_cast<QGroupBox*>(widget)) text = group->title();
    else if (auto* combo = qobject_cast<QComboBox*>(widget)) text = combo->currentText();
    else text = TitleText(widget);
    rString = CString(text.toUtf8().toStdString());
}

int CWnd::GetWindowText(LPTSTR lpszStringBuf, int nMaxCount) const
{
    if (lpszStringBuf == nullptr || nMaxCount <= 0) return 0;
    CString text;
    GetWindowText(text);
    const int length = std::min(text.GetLength(), nMaxCount - 1);
    std::memcpy(lpszStringBuf, static_cast<LPCTSTR>(text), static_cast<size_t>(length));
    lpszStringBuf[length] = '\0';
    return length;
}

int CWnd::GetWindowTextLength() const
{
    CString text;
    GetWindowText(text);
    return text.GetLength();
}

void CWnd::SetDlgItemText(int nID, LPCTSTR lpszString)
{
    if (CWnd* item = GetDlgItem(nID)) item->SetWindowText(lpszString);
}

void CWnd::Invalidate(BOOL bErase) { ::InvalidateRect(m_hWnd, nullptr, bErase); }
void CWnd::InvalidateRect(LPCRECT lpRect, BOOL bErase) { ::InvalidateRect(m_hWnd, lpRect, bErase); }

void CWnd::UpdateWindow()
{
    if (QWidget* widget = WidgetOf(m_hWnd)) widget->repaint();
}

CDC* CWnd::GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }

int CWnd::ReleaseDC(CDC* pDC) { return pDC != nullptr ? ::ReleaseDC(m_hWnd, pDC->m_hDC) : 0; }

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, void*)
{
    HWND hWnd = m_hWnd;
    if (!IsWindow(hWnd)) return 0;
    auto timer = std::make_unique<QTimer>();
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(static_cast<int>(std::max(1u, nElapse)));
    QObject::connect(timer.get(), &QTimer::timeout, [hWnd, nIDEvent] { DispatchToWindow(hWnd, WM_TIMER, nIDEvent, 0); });
    timer->start();
    hWnd->timers[nIDEvent] = std::move(timer);
    return nIDEvent;
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent)
{
    if (!IsWindow(m_hWnd)) return FALSE;
    auto it = m_hWnd->timers.find(nIDEvent);
    if (it == m_hWnd->timers.end()) return FALSE;
    // The timer may be the one whose tick is running; it goes once that returns.
    it->second->stop();
    it->second.release()->deleteLater();
    m_hWnd->timers.erase(it);
    return TRUE;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) { return ::SendMessage(m_hWnd, message, wParam, lParam); }
BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) { return ::PostMessage(m_hWnd, message, wParam, lParam); }

CWnd* CWnd::SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }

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
    const UINT code = HIWORD(wParam);
    const UINT id = LOWORD(wParam);
    for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
         map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->pfn != nullptr; ++entry) {
            if (entry->nMessage == WM_COMMAND && entry->nCode == code && entry->nID == id) {
                entry->pfn(this, wParam, lParam);
                return TRUE;
            }
        }
    }
    return FALSE;
}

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
