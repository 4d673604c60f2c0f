// Drives the main window offscreen through the windows layer: runs it modally,
// clicks its controls, reads and types their texts, and lets events run.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "app/capture_dlg.h"
#include "platform/mfc/app.h"
#include "platform/testing/window_internals.h"
#include "platform/testing/modal_script.h"
#include "recording/output_names.h"
#include "tests/support/executable_folder.h"

inline void Wait(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Lets events run until the condition holds; loaded machines start pipelines slowly.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 15000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Runs the main window modally; the check runs inside its loop once frames
// arrive (or at once when the start-up failed), then the window closes.
inline void RunMainWindow(const std::function<void(CCaptureDlg&)>& check)
{
    CCaptureDlg dlg;
    AfxGetApp()->m_pMainWnd = &dlg;
    ScriptDialogAction([&](CDialog*) {
        EXPECT_TRUE(WaitUntil([&] { return dlg.m_capture.m_grabberCB.m_nGrabBufSize > 0 || dlg.m_pFrameBuf == nullptr; }));
        check(dlg);
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
    AfxGetApp()->m_pMainWnd = nullptr;
}

inline void Click(CWnd& dlg, int id)
{
    QTest::mouseClick(static_cast<QAbstractButton*>(WidgetOf(dlg.GetDlgItem(id)->m_hWnd)), Qt::LeftButton);
}

inline std::string ItemText(CWnd& dlg, int id)
{
    CString text;
    dlg.GetDlgItem(id)->GetWindowText(text);
    return std::string(text);
}

inline void SetItemText(CWnd& dlg, int id, const std::string& text) { dlg.GetDlgItem(id)->SetWindowText(text.c_str()); }

// The texts of the message boxes shown since the modal script began.
inline std::vector<std::string> Messages()
{
    std::vector<std::string> texts;
    for (const auto& r : ModalRecords())
        if (r.kind == ModalRecord::MessageBox) texts.push_back(r.text);
    return texts;
}

inline std::string CounterPath() { return ExecutableFolder() + "/ruvo.inf"; }
