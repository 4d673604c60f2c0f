// Buttons: the check state of radio buttons on Qt's.
#include "platform/user32/button.h"

#include <QAbstractButton>
#include <QButtonGroup>

#include "platform/user32/window_handle.h"

int ButtonGetCheck(HWND hWnd)
{
    auto* button = qobject_cast<QAbstractButton*>(WidgetOf(hWnd));
    return button != nullptr && button->isChecked() ? 1 : 0;
}

void ButtonSetCheck(HWND hWnd, int check)
{
    auto* button = qobject_cast<QAbstractButton*>(WidgetOf(hWnd));
    if (button == nullptr) return;
    // An exclusive group refuses to clear its checked button; Windows allows it.
    QButtonGroup* group = button->group();
    const bool exclusive = group != nullptr && group->exclusive();
    if (exclusive) group->setExclusive(false);
    button->setChecked(check != 0);
    if (exclusive) group->setExclusive(true);
}
