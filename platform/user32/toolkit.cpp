#include "platform/user32/toolkit.h"

#include <cstdio>
#include <thread>

#include <QApplication>
#include <QThreadPool>
#include <fontconfig/fontconfig.h>
#include <QProxyStyle>

#include "platform/user32/session_end.h"

namespace {

// Windows' radio buttons and check boxes are 13 pixels with the text 4 pixels on, so
// template rectangles sized for them hold their text; its buttons carry no icons.
class WindowsMeasures : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        switch (metric) {
        case PM_ExclusiveIndicatorWidth:
        case PM_ExclusiveIndicatorHeight:
        case PM_IndicatorWidth:
        case PM_IndicatorHeight: return 13;
        case PM_RadioButtonLabelSpacing:
        case PM_CheckBoxLabelSpacing: return 4;
        default: return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

void SetUpToolkit()
{
    QApplication::setStyle(new WindowsMeasures);  // the application owns it
}

int RunProgram(int argc, char** argv, HWND (*mainWindow)(), void (*program)())
{
    // Without a display Qt would abort, with its own text and a core dump.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "%s: there is no display to show the window on. Start it from a desktop session, "
                             "or try it without one under xvfb-run.\n", argc > 0 ? argv[0] : "capture");
        return 1;
    }
    // On a slow machine fontconfig's configuration and caches take as long to read as the
    // toolkit's connection to the display: read beside it, they are there for the dialog's fonts.
    std::thread fonts([] { FcInit(); });
    QApplication application(argc, argv);
    fonts.join();
    // The raster engine spreads a large fill over the shared thread pool: on a machine of many
    // processors the dialog's first paint made eight threads, which then idled half a minute.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    SetUpToolkit();
    EndProgramOnSignalsAndSessionEnd(mainWindow);
    program();
    return 0;
}
