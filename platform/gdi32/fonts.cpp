#include "platform/gdi32/fonts.h"

#include <cmath>
#include <cstring>

namespace {

// Chosen by their metrics, not their names:
// - SimSun 9 pt is a 12-pixel face whose Latin letters are all 6 pixels wide;
//   AR PL UMing (fonts-arphic-uming) has exactly those advances and height.
// - The System font is bold, a 16-pixel cell with about 7 pixels average advance
//   and 8 x 16 dialog base units; Arimo Bold at 13 pixels (fonts-croscore) gives
//   8-pixel base units, a 15-pixel cell and 7.0 pixels average lower-case advance.
constexpr char kSimSun[] = "宋体";
constexpr char kSimSunStandIn[] = "AR PL UMing CN";
constexpr char kSystem[] = "System";
constexpr char kSystemStandIn[] = "Arimo";
constexpr int kSystemPoints = 10;

QFont Exact(const char* family, int pixels, bool bold)
{
    QFont font(QString::fromUtf8(family));
    font.setPixelSize(pixels);
    font.setBold(bold);
    // Whole-pixel advances, no kerning and no smoothing, as the Windows raster fonts draw.
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setKerning(false);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

// Points at the usual 96 dots per inch, so layouts do not depend on the screen.
int Pixels(int points) { return static_cast<int>(std::lround(points * 96.0 / 72.0)); }

}  // namespace

QFont StandInFont(const char* face, int points)
{
    if (face != nullptr && std::strcmp(face, kSimSun) == 0) return Exact(kSimSunStandIn, Pixels(points), false);
    if (face == nullptr || std::strcmp(face, kSystem) == 0)
        return Exact(kSystemStandIn, Pixels(points > 0 ? points : kSystemPoints), true);
    return Exact(face, Pixels(points), false);
}

QFont SystemFont() { return StandInFont(kSystem, kSystemPoints); }
