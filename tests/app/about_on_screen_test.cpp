// The About box in a real X window (run under Xvfb): a screenshot of the screen
// shows the skinned OK button's outline and the icon.
#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QTimer>
#include <cstdio>

#include "app/about_dlg.h"
#include "platform/mfc/app.h"
#include "platform/user32/resources.h"
#include "platform/user32/toolkit.h"
#include "platform/testing/window_internals.h"
#include "res/resource_ids.h"

namespace {

int Check(const QImage& screen, QPoint origin, QWidget* dialog)
{
    int failures = 0;
    auto expect = [&failures](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "FAILED: %s\n", what);
            ++failures;
        }
    };
    // The OK button: its top outline is one black row between the rounded corners.
    QWidget* ok = WidgetOf(CWnd::FromHandle(HandleOfWidget(dialog))->GetDlgItem(IDOK)->m_hWnd);
    const QRect button(origin + ok->pos(), ok->size());
    int black = 0;
    for (int x = button.left() + 6; x <= button.right() - 6; ++x)
        black += screen.pixelColor(x, button.top()) == QColor(Qt::black) ? 1 : 0;
    expect(black == button.width() - 12, "OK button's top outline is black");
    expect(screen.pixelColor(button.left(), button.top()) != QColor(Qt::black), "rounded corner left open");
    expect(screen.pixelColor(button.left() + 3, button.top() + 2) == QColor(Qt::white), "gradient starts white");

    // The icon: its lens glass is the only deep blue in the box.
    int blue = 0;
    for (int y = origin.y(); y < origin.y() + 80; ++y)
        for (int x = origin.x(); x < origin.x() + 80; ++x) {
            const QColor c = screen.pixelColor(x, y);
            blue += c.blue() > 120 && c.red() < 70 && c.green() < 110 ? 1 : 0;
        }
    expect(blue > 20, "icon's lens is on screen");
    return failures;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    SetUpToolkit();
    CWinApp app("About on screen");
    CAboutDlg about;
    int failures = -1;
    QTimer::singleShot(800, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr) {
            std::fprintf(stderr, "FAILED: no About box on screen\n");
        } else {
            const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            if (argc > 1) screen.save(QString::fromLocal8Bit(argv[1]));
            failures = Check(screen, dialog->mapToGlobal(QPoint(0, 0)), dialog);
            CWnd::FromHandle(HandleOfWidget(dialog))->SendMessage(WM_COMMAND, IDOK, 0);
        }
    });
    about.DoModal();
    std::printf(failures == 0 ? "About box on screen: OK\n" : "About box on screen: %d failures\n", failures);
    return failures == 0 ? 0 : 1;
}
