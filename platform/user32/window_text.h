// Inside the layer only: the texts of windows, as the program sets and reads them.
#pragma once

#include <QString>

#include "platform/win32/window_types.h"

class QWidget;

BOOL SetWindowText(HWND hWnd, LPCTSTR text);
// Bytes of UTF-8 copied, without the terminating zero.
int GetWindowText(HWND hWnd, LPTSTR buffer, int maxCount);
int GetWindowTextLength(HWND hWnd);
// A top-level window's title.
void SetTitleText(QWidget* widget, const QString& text);
QString TitleText(const QWidget* widget);
