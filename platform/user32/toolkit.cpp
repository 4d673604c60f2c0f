#include "platform/user32/toolkit.h"

#include <QApplication>
#include <QProxyStyle>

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
