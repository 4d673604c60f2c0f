// Window texts: titles, button and label texts, edit contents, the combo box's field.
#include "platform/user32/window_text.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <cstring>

#include "platform/user32/window_handle.h"

namespace {

// Qt shows the program's name in a window whose title is empty; a zero-width space keeps it empty.
constexpr QChar kEmptyTitle(0x200B);

// Reads the text from wherever the widget's class keeps it; a window of no listed class answers
// its title, and one without a widget an empty text. The result is UTF-8, so the lengths taken
// from it count bytes, not characters.
QByteArray WindowTextBytes(HWND hWnd)
{
    QWidget* widget = WidgetOf(hWnd);
    QString text;
    if (widget == nullptr) text.clear();
    else if (hWnd->kind == WindowKind::Dialog) text = TitleText(widget);
    else if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
    else if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
    else if (auto* edit = qobject_cast<QLineEdit*>(widget)) text = edit->text();
    else if (auto* group = qobject_cast<QGroupBox*>(widget)) text = group->title();
    else if (auto* combo = qobject_cast<QComboBox*>(widget)) text = combo->currentText();
    else text = TitleText(widget);
    return text.toUtf8();
}

}  // namespace

void SetTitleText(QWidget* widget, const QString& text)
{
    widget->setWindowTitle(text.isEmpty() ? QString(kEmptyTitle) : text);
}

QString TitleText(const QWidget* widget)
{
    const QString title = widget->windowTitle();
    return title == QString(kEmptyTitle) ? QString() : title;
}

// A null text counts as empty. FALSE means only that the handle has no widget.
BOOL SetWindowText(HWND hWnd, LPCTSTR text)
{
    QWidget* w = WidgetOf(hWnd);
    if (w == nullptr) return FALSE;
    const QString shown = QString::fromUtf8(text != nullptr ? text : "");
    if (hWnd->kind == WindowKind::Dialog) SetTitleText(w, shown);
    else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        button->setText(shown);
        // An owner-drawn button's picture comes from the program, so new text shows only after
        // another WM_DRAWITEM.
        if (hWnd->ProgramPainted()) InvalidateRect(hWnd, nullptr, FALSE);
    } else if (auto* label = qobject_cast<QLabel*>(w)) label->setText(shown);
    else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        edit->setText(shown);
        // A Windows edit shows its text from the start after a new text.
        edit->setCursorPosition(0);
    }
    else if (auto* group = qobject_cast<QGroupBox*>(w)) group->setTitle(shown);
    else if (auto* combo = qobject_cast<QComboBox*>(w)) combo->setEditText(shown);
    else SetTitleText(w, shown);
    return TRUE;
}

int GetWindowText(HWND hWnd, LPTSTR buffer, int maxCount)
{
    // With no room even for the terminating zero, the buffer stays untouched.
    if (buffer == nullptr || maxCount <= 0) return 0;
    const QByteArray bytes = WindowTextBytes(hWnd);
    // One byte is kept for the terminating zero: "hello" into a buffer of 4 copies 3 bytes, puts
    // the zero at index 3 and returns 3.
    const int length = std::min(static_cast<int>(bytes.size()), maxCount - 1);
    std::memcpy(buffer, bytes.constData(), static_cast<size_t>(length));
    buffer[length] = '\0';
    return length;
}

// The terminating zero is not counted, so a buffer for the whole text needs one byte more than
// this.
int GetWindowTextLength(HWND hWnd) { return static_cast<int>(WindowTextBytes(hWnd).size()); }
