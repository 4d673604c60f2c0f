// The edit control's selection on a QLineEdit.
#include "platform/user32/edit.h"

#include <QLineEdit>

#include "platform/user32/window_handle.h"

void EditSelectAll(HWND hWnd)
{
    if (auto* edit = qobject_cast<QLineEdit*>(WidgetOf(hWnd))) edit->selectAll();
}
