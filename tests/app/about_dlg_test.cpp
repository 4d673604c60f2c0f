// The About box's click sequence, clicked on its own window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <string>

#include "app/about_dlg.h"
#include "platform/mfc/app.h"
#include "platform/user32/resources.h"
#include "platform/testing/window_internals.h"
#include "platform/testing/modal_script.h"
#include "res/resource_ids.h"

namespace {

CWinApp g_app("About test");

// The picture's top-left pixel, as it shows: the last row in memory.
QColor PictureTopLeft()
{
    const BYTE* p = FindBitmapResource(IDB_HIDDEN_PICTURE)->bits + 119 * 160 * 3;
    return QColor(p[2], p[1], p[0]);
}

bool PictureShown(QWidget* w)
{
    QApplication::processEvents();
    const QImage shown = w->grab().toImage();
    const BYTE* bottomLeft = FindBitmapResource(IDB_HIDDEN_PICTURE)->bits;
    return shown.pixelColor(0, 0) == PictureTopLeft() &&
           shown.pixelColor(0, 119) == QColor(bottomLeft[2], bottomLeft[1], bottomLeft[0]);
}

// Plays clicks on the box ("L" left click, "r" right press, "R" right release)
// and reports after each right press whether the picture showed.
std::string Play(QWidget* w, const std::string& clicks)
{
    const QPoint free(w->width() - 10, w->height() - 6);
    w->grab();  // the first paint is done before the clicks, as on a screen
    std::string seen;
    for (char c : clicks) {
        if (c == 'L') QTest::mouseClick(w, Qt::LeftButton, {}, free);
        if (c == 'r') {
            QTest::mousePress(w, Qt::RightButton, {}, free);
            seen += PictureShown(w) ? '+' : '-';
        }
        if (c == 'R') {
            QTest::mouseRelease(w, Qt::RightButton, {}, free);
            if (PictureShown(w)) seen += '!';
        }
    }
    return seen;
}

std::string OpenAndPlay(const std::string& clicks)
{
    CAboutDlg about;
    std::string seen;
    BeginModalScript();
    ScriptDialogAction([&](CDialog* d) {
        seen = Play(WidgetOf(d->m_hWnd), clicks);
        d->EndDialog(IDOK);
    });
    about.DoModal();
    EndModalScript();
    return seen;
}

}  // namespace

TEST(AboutBox, ClickSequences)
{
    const struct {
        const char* clicks;
        const char* seen;  // one mark per right press: + picture shown, - not
    } cases[] = {
        {"LLLLrR", "+"},           // four left clicks then the right button
        {"LLLLLrR", "-"},          // five
        {"rRLLLLrR", "--"},        // a right click first locks
        {"LLLLrRLLLLrR", "+-"},    // a second try in the same opening
        {"LLLrLrR", "-+"},         // a right press at 3 changes nothing
        {"LLLLLLLrR", "-"},        // a seventh left click locks
    };
    for (const auto& c : cases) EXPECT_EQ(OpenAndPlay(c.clicks), c.seen) << c.clicks;
    EXPECT_EQ(OpenAndPlay("LLLLrR"), "+") << "a new opening allows it again";
}

TEST(AboutBox, LineAndOkButton)
{
    CAboutDlg about;
    std::string line;
    bool ownerDrawn = false;
    BeginModalScript();
    ScriptDialogAction([&](CDialog* d) {
        CString text;
        d->GetDlgItem(IDC_ABOUT_LINE)->GetWindowText(text);
        line = static_cast<LPCTSTR>(text);
        ownerDrawn = (d->GetDlgItem(IDOK)->GetStyle() & BS_TYPEMASK) == BS_OWNERDRAW;
        QTest::keyClick(WidgetOf(d->m_hWnd), Qt::Key_Escape);
    });
    EXPECT_EQ(about.DoModal(), IDCANCEL);
    EndModalScript();
    EXPECT_EQ(line.size(), 23u);
    EXPECT_TRUE(ownerDrawn) << "the OK button is skinned";
}
