// Dialogs and their controls built as Qt widgets from templates.
#include "platform/user32/dialog_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "platform/gdi32/device_context.h"
#include "platform/gdi32/fonts.h"
#include "platform/user32/modal_host.h"
#include "platform/user32/modal_loop.h"
#include "platform/user32/window_events.h"
#include "platform/user32/window_surface.h"
#include "platform/user32/window_text.h"

namespace {

// Turns a dialog template into a tree of Qt widgets, each registered under a window handle, and
// runs such dialogs modally. CreateDialogWindow builds the top level and measures its font; the
// resulting base units then size the dialog and each control that CreateControl makes. From there
// Qt events flow back as messages: keys, the close button and control signals become WM_COMMAND or
// WM_SYSCOMMAND, and painting goes to PaintProgramWindow. The widgets do not end a dialog
// themselves; EndModalLoop does. For a modal run, SetDialogModal comes before RunModalLoop.
int MulDiv(int number, int numerator, int denominator)
{
    return static_cast<int>(std::lround(static_cast<double>(number) * numerator / denominator));
}

// A retired control's widget lives on until Qt deletes it and may still emit a signal, so the
// handle is tested first. The parent gets id and code packed in wParam and the control in lParam.
void Notify(HWND control, UINT code)
{
    if (!IsWindow(control) || control->parent == nullptr) return;
    SendMessage(control->parent, WM_COMMAND, MAKEWPARAM(control->id, static_cast<int>(code)),
                reinterpret_cast<LPARAM>(control));
}

class DialogWidget : public QDialog {
public:
    DialogWidget(QWidget* owner, Qt::WindowFlags flags) : QDialog(owner, flags) {}
    // CreateDialogWindow sets this right after registering. The resize handler dereferences it
    // without a test, so it must be in place before the widget is sized or shown.
    HWND handle = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override { PaintProgramWindow(handle, this, event->rect()); }
    void resizeEvent(QResizeEvent*) override
    {
        EnsureSurface(handle);
        if (handle->overlayWidget != nullptr) handle->overlayWidget->setGeometry(rect());
    }
    // Escape and Enter are kept from QDialog, which would reject the dialog or click a default
    // button itself. Here they become commands, and the program decides what follows.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape) {
            SendMessage(handle, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // With the focus on a disabled control, Enter reaches nothing.
            if (handle->keptFocus == nullptr) SendMessage(handle, WM_COMMAND, MAKEWPARAM(DefaultCommand(), BN_CLICKED), 0);
        } else {
            QDialog::keyPressEvent(event);
        }
    }
    void closeEvent(QCloseEvent* event) override
    {
        // The window goes only when the program destroys it; one without a system
        // menu has no close command at all.
        event->ignore();
        // 0xF060 is the close command. If it reaches DefWindowProc, it becomes WM_CLOSE and then
        // IDCANCEL, the same command that Escape sends.
        if ((handle->style & WS_SYSMENU) != 0) SendMessage(handle, WM_SYSCOMMAND, 0xF060, 0);
    }
    // QDialog's own reject() (from the window system) must not end the loop by itself.
    void reject() override { SendMessage(handle, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); }

private:
    // Enter presses the focused push button, else the default one, else OK.
    int DefaultCommand() const
    {
        // Focus belongs to the whole application, so the parent test keeps another dialog's button
        // from lending its id.
        HWND focus = HandleOfWidget(QApplication::focusWidget());
        if (IsWindow(focus) && focus->kind == WindowKind::PushButton && focus->parent == handle) return focus->id;
        for (HWND child : handle->children)
            if (child->kind == WindowKind::PushButton && child->defaultButton) return child->id;
        return IDOK;
    }
};

// A plain panel for Static controls, with nothing of its own to draw: its picture comes from
// PaintProgramWindow, and each resize lets EnsureSurface follow the new size.
class SurfaceWidget : public QWidget {
public:
    using QWidget::QWidget;
    HWND handle = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override { PaintProgramWindow(handle, this, event->rect()); }
    void resizeEvent(QResizeEvent*) override { EnsureSurface(handle); }
};

// A group box as Windows draws it: the frame's top line through the middle of the
// title, the title on a cleared gap one pixel wider on each side; flat, one grey line.
class GroupBoxWidget : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QFontMetrics metrics(font());
        // With a font height of 16 the line is at row 7. drawRect reaches one pixel past the given
        // size, hence the -1 terms: in a box 40 high the bottom line falls on row 39, the last.
        const int top = metrics.height() / 2 - 1;
        painter.setPen(QColor(160, 160, 160));
        painter.drawRect(QRect(0, top, width() - 1, height() - 1 - top));
        if (title().isEmpty()) return;
        // Leaves 8 pixels on each side: a box 100 wide gives its title at most 84. A centred title
        // of 40 then starts at 30.
        const int textWidth = std::min(metrics.horizontalAdvance(title()), width() - 16);
        const int left = (alignment() & Qt::AlignHCenter) != 0 ? (width() - textWidth) / 2 : 8;
        const QRect label(left, 0, textWidth, metrics.height());
        // Wipes the frame line behind the title, so it has to come after the frame and before the
        // text.
        painter.fillRect(label.adjusted(-1, 0, 1, 1), palette().color(backgroundRole()));
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        painter.drawText(label, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, title());
    }
};

class ButtonWidget : public QPushButton {
public:
    using QPushButton::QPushButton;
    HWND handle = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The handle is null until CreateControl sets it, and IsWindow accepts that. Buttons the
        // program does not paint keep Qt's own look.
        if (!IsWindow(handle) || !handle->ProgramPainted()) {
            QPushButton::paintEvent(event);
            return;
        }
        // Qt repaints the button when it is pressed, focused or enabled; the owner draws only then.
        if (OwnerDrawState(handle) != handle->drawnState) handle->invalid = true;
        PaintProgramWindow(handle, this, event->rect());
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QPushButton::resizeEvent(event);
        if (IsWindow(handle) && handle->ProgramPainted()) EnsureSurface(handle);
    }
};

// Creates the widget for the template's kind, places it, registers it, and only then connects its
// signals, since the callbacks need the handle. The group argument carries the current radio group
// from one call to the next; the caller resets it between runs of radio buttons.
HWND CreateControl(HWND dialog, QWidget* parent, const DialogControlTemplate& c, QButtonGroup*& group)
{
    const QString text = QString::fromUtf8(c.text != nullptr ? c.text : "");
    // The button type is a number in the masked bits, not a set of flags, so it is compared whole.
    const DWORD type = c.style & BS_TYPEMASK;
    QWidget* widget = nullptr;
    WindowKind kind = WindowKind::Static;
    int border = 0;
    switch (c.kind) {
    case ControlKind::PushButton: {
        auto* button = new ButtonWidget(text, parent);
        // Otherwise QDialog would make whichever button has the focus the default one.
        button->setAutoDefault(false);
        button->setDefault(type == BS_DEFPUSHBUTTON);
        widget = button;
        kind = WindowKind::PushButton;
        break;
    }
    case ControlKind::RadioButton: {
        auto* radio = new QRadioButton(text, parent);
        // Auto-exclusion works across all radio buttons of one parent and would tie separate
        // groups together; the QButtonGroup does the job instead.
        radio->setAutoExclusive(false);
        // Two radio buttons, an edit and a third radio button give two groups even without
        // WS_GROUP, because the edit makes the caller clear the group.
        if ((c.style & WS_GROUP) != 0 || group == nullptr) {
            group = new QButtonGroup(parent);
            group->setExclusive(true);
        }
        group->addButton(radio);
        widget = radio;
        kind = WindowKind::RadioButton;
        break;
    }
    case ControlKind::GroupBox: {
        auto* box = new GroupBoxWidget(text, parent);
        box->setAlignment(Qt::AlignHCenter);
        box->setFlat(true);
        // The box overlaps the controls it frames and must not take their clicks.
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        widget = box;
        kind = WindowKind::GroupBox;
        break;
    }
    case ControlKind::Label: {
        auto* label = new QLabel(text, parent);
        label->setAlignment(((c.style & 0xF) == SS_CENTER ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
        label->setWordWrap(true);
        // Keeps text that looks like markup from being rendered as rich text.
        label->setTextFormat(Qt::PlainText);
        widget = label;
        kind = WindowKind::Label;
        break;
    }
    case ControlKind::Edit: {
        auto* edit = new QLineEdit(text, parent);
        edit->setFrame((c.style & WS_BORDER) != 0);
        widget = edit;
        kind = WindowKind::Edit;
        break;
    }
    case ControlKind::ComboBox: {
        auto* combo = new QComboBox(parent);
        combo->setEditable(true);
        // Without this, pressing Enter in the field would add the typed text to the list.
        combo->setInsertPolicy(QComboBox::NoInsert);
        widget = combo;
        kind = WindowKind::ComboBox;
        break;
    }
    case ControlKind::Static: {
        auto* panel = new SurfaceWidget(parent);
        // Edges and surface cover the panel: a frame repaints the panel alone.
        panel->setAttribute(Qt::WA_OpaquePaintEvent);
        // The widths add up: both edges give 3, and ClientRect then takes 6 off the width and the
        // height.
        if ((c.exStyle & WS_EX_STATICEDGE) != 0) border += 1;
        if ((c.exStyle & WS_EX_CLIENTEDGE) != 0) border += 2;
        widget = panel;
        kind = WindowKind::Static;
        break;
    }
    case ControlKind::Icon: {
        auto* label = new QLabel(parent);
        // With no such icon the label stays empty, but the control still exists under its id.
        if (HICON icon = LoadIconResource(c.iconId)) {
            const int size = GetSystemMetrics(SM_CXICON);
            label->setPixmap(QPixmap::fromImage(
                icon->image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
        }
        widget = label;
        kind = WindowKind::Icon;
        break;
    }
    }
    QRect geometry = DialogUnitsToPixels(dialog, c.x, c.y, c.cx, c.cy);
    // A drop-down's height is that of its dropped list; the field keeps its own.
    if (kind == WindowKind::ComboBox) geometry.setHeight(widget->sizeHint().height());
    if (kind == WindowKind::Icon) geometry.setSize(QSize(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)));
    widget->setGeometry(geometry);
    // Also appends the control to the dialog's children, so their order is the template's;
    // DefaultCommand relies on it to pick the first default button.
    HWND handle = RegisterWindow(widget, kind, dialog, c.id, c.style, c.exStyle);
    handle->borderWidth = border;
    handle->defaultButton = kind == WindowKind::PushButton && type == BS_DEFPUSHBUTTON;
    // These classes lack Q_OBJECT, which qobject_cast would need.
    if (auto* button = dynamic_cast<ButtonWidget*>(widget)) button->handle = handle;
    if (auto* panel = dynamic_cast<SurfaceWidget*>(widget)) panel->handle = handle;
    AttachWindowEvents(widget);

    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        QObject::connect(button, &QAbstractButton::clicked, [handle] { Notify(handle, BN_CLICKED); });
    }
    // The initial text went in through the constructor, before this connection, so building the
    // dialog sends no EN_CHANGE.
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        QObject::connect(edit, &QLineEdit::textChanged, [handle] { Notify(handle, EN_CHANGE); });
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        QObject::connect(combo, &QComboBox::activated, [handle] { Notify(handle, CBN_SELCHANGE); });

    // Edit fields and combo boxes take the focus even without WS_TABSTOP. A radio button without
    // it can be clicked into but is skipped by Tab.
    const bool tabStop = (c.style & WS_TABSTOP) != 0 || kind == WindowKind::Edit || kind == WindowKind::ComboBox;
    widget->setFocusPolicy(tabStop ? Qt::StrongFocus : (kind == WindowKind::RadioButton ? Qt::ClickFocus : Qt::NoFocus));
    widget->setEnabled((c.style & WS_DISABLED) == 0);
    widget->setVisible((c.style & WS_VISIBLE) != 0);
    return handle;
}

}  // namespace

QRect DialogUnitsToPixels(HWND dialog, int x, int y, int cx, int cy)
{
    // A horizontal unit is a quarter of the base width, a vertical one an eighth of the base
    // height. With base units 6 and 13, x = 7 gives 10.5, rounded to 11, and y = 7 gives 11.375,
    // so 11.
    return QRect(MulDiv(x, dialog->baseUnitX, 4), MulDiv(y, dialog->baseUnitY, 8), MulDiv(cx, dialog->baseUnitX, 4),
                 MulDiv(cy, dialog->baseUnitY, 8));
}

HWND CreateDialogWindow(const DialogTemplate& t, HWND owner)
{
    // CustomizeWindowHint drops the default title bar hints, leaving just those the style adds
    // below.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
    // WS_CAPTION is made of two bits, one of them WS_BORDER, so both must be present.
    if ((t.style & WS_CAPTION) == WS_CAPTION) flags |= Qt::WindowTitleHint;
    if ((t.style & WS_SYSMENU) != 0) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    auto* widget = new DialogWidget(WidgetOf(owner), flags);
    widget->setAttribute(Qt::WA_DeleteOnClose, false);
    const QFont font = StandInFont(t.fontFace, t.pointSize);
    widget->setFont(font);
    SetTitleText(widget, QString::fromUtf8(t.caption != nullptr ? t.caption : ""));
    HWND handle = RegisterWindow(widget, WindowKind::Dialog, nullptr, 0, t.style, 0);
    widget->handle = handle;
    // Only the address is kept: the template must outlive the handle's use of it.
    handle->dialogTemplate = &t;
    // Base units as the system takes them from the dialog font.
    const QFontMetrics metrics(font);
    const int alphabetWidth = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The string holds 52 letters, so dividing by 26 gives twice the average width, and the rest
    // halves it rounding up: 338 pixels give 13, then 7.
    handle->baseUnitX = (alphabetWidth / 26 + 1) / 2;
    handle->baseUnitY = metrics.height();
    AttachWindowEvents(widget);
    // Needs the base units set above; so do the controls created in the loop.
    const QRect client = DialogUnitsToPixels(handle, 0, 0, t.cx, t.cy);
    widget->setFixedSize(client.size());

    QButtonGroup* group = nullptr;
    QWidget* previous = nullptr;
    for (std::size_t i = 0; i < t.controlCount; ++i) {
        HWND control = CreateControl(handle, widget, t.controls[i], group);
        QWidget* current = control->widget;
        // Puts the frame behind the controls it surrounds, whatever their order in the template.
        if (control->kind == WindowKind::GroupBox) current->lower();
        if (control->kind != WindowKind::RadioButton) group = nullptr;
        // Chains each focusable control to the one before, so Tab follows template order and
        // passes over labels and frames.
        if (previous != nullptr && current->focusPolicy() != Qt::NoFocus) QWidget::setTabOrder(previous, current);
        if (current->focusPolicy() != Qt::NoFocus) previous = current;
    }
    return handle;
}

void SetDialogModal(HWND dialog)
{
    // Qt applies a change of modality only when a widget is next shown, so this has to precede
    // showing it.
    if (auto* widget = qobject_cast<QDialog*>(WidgetOf(dialog))) widget->setModal(true);
}

void RunModalLoop(HWND dialog)
{
    // The host is told first because the next call does not return until the dialog has ended.
    CurrentModalHost().DialogShown(dialog);
    if (auto* widget = qobject_cast<QDialog*>(WidgetOf(dialog))) RunModalWindow(*widget);
}

void EndModalLoop(HWND dialog, int result)
{
    auto* widget = qobject_cast<QDialog*>(WidgetOf(dialog));
    if (widget == nullptr) return;
    // The main window ended (Escape) while the property frame, which leaves it usable, is open:
    // the frame goes first, or it would stay with the main window hidden.
    CancelModalWindowsAbove(*widget);
    // Hides the dialog and stores the result. The widget survives, as WA_DeleteOnClose is off;
    // RetireWindowHandle deletes it.
    widget->done(result);
}

BOOL MapDialogRect(HWND dialog, LPRECT lpRect)
{
    if (!IsWindow(dialog)) return FALSE;
    const QRect r = DialogUnitsToPixels(dialog, lpRect->left, lpRect->top, lpRect->right - lpRect->left,
                                        lpRect->bottom - lpRect->top);
    // The far corner is converted on its own, not as left plus width. At base width 6, left 1 and
    // right 2 become 2 and 3, one pixel wide, though a width of 1 alone converts to 2.
    const QRect corner = DialogUnitsToPixels(dialog, lpRect->right, lpRect->bottom, 0, 0);
    *lpRect = RECT{r.left(), r.top(), corner.left(), corner.top()};
    return TRUE;
}
