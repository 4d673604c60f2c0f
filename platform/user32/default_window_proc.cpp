// The platform's own handling of a message, where no handler took it or a handler
// asked for it.
#include "platform/user32/default_window_proc.h"

#include <QWidget>

#include "platform/gdi32/gdi_functions.h"
#include "platform/user32/combo_box.h"
#include "platform/user32/window_handle.h"
#include "platform/user32/window_messages.h"
#include "platform/user32/window_state.h"
#include "platform/user32/window_surface.h"
#include "platform/user32/window_text.h"

namespace {

// Supplies what a window does with a message by default. DefWindowProc first flags the dispatch in
// progress, then paints, erases, closes, minimises, restores or sets the text, and passes combo
// box messages on to ComboBoxMessage. Closing runs in stages, each sent as a message so that the
// window's procedure can step in: WM_SYSCOMMAND leads to WM_CLOSE, which leads to an IDCANCEL
// command for a dialog and to DestroyWindow for other windows.
constexpr WPARAM SC_CLOSE_COMMAND = 0xF060;
constexpr WPARAM SC_MINIMIZE_COMMAND = 0xF020;
constexpr WPARAM SC_RESTORE_COMMAND = 0xF120;

}  // namespace

LRESULT DefWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!IsWindow(hWnd)) return 0;
    // DispatchToWindow returns this mark to its caller. It is set ahead of the switch, so messages
    // that fall through unhandled carry it too.
    MarkDefaultRequested(hWnd, message);
    QWidget* widget = hWnd->widget;
    switch (message) {
    case WM_PAINT: {
        if (!hWnd->ProgramPainted()) return 0;
        PAINTSTRUCT paint;
        HDC hDC = BeginPaint(hWnd, &paint);
        if (hWnd->kind == WindowKind::PushButton) DrawOwnerDrawnButton(hWnd, hDC);
        EndPaint(hWnd, &paint);
        return 0;
    }
    case WM_ERASEBKGND:
    case WM_ICONERASEBKGND: {
        auto hDC = reinterpret_cast<HDC>(wParam);
        if (hDC == nullptr) return 0;
        const QColor colour = WindowBackgroundColor(hWnd);
        // Far larger than a window, so the fill does not depend on the window's size.
        RECT all{-1000000, -1000000, 1000000, 1000000};
        FillSolidRect(hDC, &all, RGB(colour.red(), colour.green(), colour.blue()));
        return 1;
    }
    case WM_SYSCOMMAND:
        // The low four bits are dropped before comparing: 0xF063 counts as 0xF060.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE_COMMAND: SendMessage(hWnd, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE_COMMAND: widget->showMinimized(); break;
        case SC_RESTORE_COMMAND: widget->showNormal(); break;
        default: break;
        }
        return 0;
    case WM_CLOSE:
        if (hWnd->kind == WindowKind::Dialog) SendMessage(hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        else DestroyWindow(hWnd);
        return 0;
    case WM_SETTEXT: SetWindowText(hWnd, reinterpret_cast<LPCTSTR>(lParam)); return TRUE;
    default: break;
    }
    if (message >= CB_ADDSTRING && message <= CB_SETCURSEL) return ComboBoxMessage(hWnd, message, wParam, lParam);
    return 0;
}
