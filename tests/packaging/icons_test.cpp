// The icons the package installs are the program's own icon, as its windows show it.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <cstdlib>
#include <string>

#include "platform/gdi32/device_context.h"
#include "platform/win32/gdi.h"
#include "res/resource_ids.h"

namespace {

const QString kIcons = QStringLiteral(CAPTURE_ICON_DIR);

QImage Installed(int size)
{
    return QImage(QString("%1/%2x%2/%3.png").arg(kIcons).arg(size).arg(CAPTURE_APP_ID))
        .convertToFormat(QImage::Format_ARGB32);
}

// Transparent pixels compare equal whatever colour they keep.
QRgb Seen(QRgb pixel) { return qAlpha(pixel) == 0 ? 0 : pixel; }

TEST(PackageIcons, TheOriginalSizeIsTheWindowsIconPixelForPixel)
{
    const HICON icon = LoadIconResource(IDR_MAINFRAME);
    ASSERT_NE(icon, nullptr);
    const QImage& shown = icon->image;
    const QImage written = Installed(shown.width());
    ASSERT_EQ(written.size(), shown.size());
    int transparent = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            ASSERT_EQ(Seen(written.pixel(x, y)), Seen(shown.pixel(x, y))) << "at " << x << ", " << y;
            transparent += qAlpha(shown.pixel(x, y)) == 0;
        }
    // The key colour is really see-through, not drawn.
    EXPECT_GT(transparent, 0);
}

// Each size looks like the original at the smaller of the two sizes: the same drawing, upright,
// in place, with the transparent key around it and none of the key's colour bled into the edges.
long MeanDifference(const QImage& a, const QImage& b)
{
    const QSize size = a.width() < b.width() ? a.size() : b.size();
    const auto at = [&size](const QImage& image) {
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
            .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    const QImage p = at(a), q = at(b);
    long difference = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const QRgb u = p.pixel(x, y), v = q.pixel(x, y);
            difference += std::abs(qRed(u) - qRed(v)) + std::abs(qGreen(u) - qGreen(v)) +
                          std::abs(qBlue(u) - qBlue(v)) + std::abs(qAlpha(u) - qAlpha(v));
        }
    return difference / (size.width() * size.height());
}

TEST(PackageIcons, EverySizeShowsTheSameIcon)
{
    const QImage& original = LoadIconResource(IDR_MAINFRAME)->image;
    for (int size : {CAPTURE_ICON_SIZES}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const QImage written = Installed(size);
        ASSERT_EQ(written.size(), QSize(size, size));
        EXPECT_EQ(qAlpha(written.pixel(0, 0)), 0) << "the corner is transparent in the original";
        // Here: 0 below the original's size, 4 to 17 above it; upside down 119 or more, mirrored 48 or more.
        EXPECT_LT(MeanDifference(written, original), 25);
    }
}

// Anything but the program's kind of icon file is refused, and nothing is written.
TEST(PackageIcons, TheToolRefusesAPictureThatIsNoIcon)
{
    const QString out = QDir::tempPath() + "/capture-icons-test";
    QDir(out).removeRecursively();
    const std::string command = std::string(CAPTURE_ICONS_TOOL) + " " + CAPTURE_SOURCE_DIR +
                                "/res/hidden_picture.bmp " + out.toStdString() + " x 48 2>/dev/null";
    EXPECT_NE(std::system(command.c_str()), 0);  // a 24-bit picture
    EXPECT_FALSE(QDir(out).exists());
}

}  // namespace
