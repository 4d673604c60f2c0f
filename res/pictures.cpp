// The icon and the hidden picture, from the BMP files compiled into the program.
#include "res/pictures.h"

#include <array>
#include <cstddef>

#include "res/resource_ids.h"

extern const unsigned char g_icon128Bmp[];
extern const std::size_t g_icon128BmpSize;
extern const unsigned char g_hiddenPictureBmp[];
extern const std::size_t g_hiddenPictureBmpSize;

namespace {

constexpr int kIconSize = 48;
constexpr std::size_t kHeaders = 54;

unsigned ReadLittle(const unsigned char* at, int bytes)
{
    unsigned value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | at[i];
    return value;
}

// The icon file holds 256 palette entries (blue, green, red, unused) and one
// index a pixel, bottom row first; entry 0 is the transparent key.
struct IconPixels {
    BYTE palette[256][3];
    std::array<BYTE, kIconSize * kIconSize> indices;
    std::array<BYTE, kIconSize * kIconSize> transparent;

    IconPixels()
    {
        const unsigned char* file = g_icon128Bmp;
        const unsigned pixelsAt = ReadLittle(file + 10, 4);
        for (int i = 0; i < 256; ++i) {
            const unsigned char* entry = file + kHeaders + 4 * i;
            palette[i][0] = entry[2];
            palette[i][1] = entry[1];
            palette[i][2] = entry[0];
        }
        for (int y = 0; y < kIconSize; ++y)
            for (int x = 0; x < kIconSize; ++x) {
                const BYTE index = file[pixelsAt + static_cast<std::size_t>((kIconSize - 1 - y) * kIconSize + x)];
                indices[static_cast<std::size_t>(y * kIconSize + x)] = index;
                transparent[static_cast<std::size_t>(y * kIconSize + x)] = index == 0 ? 1 : 0;
            }
    }
};

const IconPixels kIconPixels;

}  // namespace

const IconResource g_icon128 = {IDR_MAINFRAME,          kIconSize,
                                kIconSize,              kIconPixels.palette,
                                kIconPixels.indices.data(), kIconPixels.transparent.data()};

// A 24-bit bottom-up file's pixels are the frame itself.
const BitmapResource g_hiddenPicture = {IDB_HIDDEN_PICTURE, 160, 120,
                                        g_hiddenPictureBmp + ReadLittle(g_hiddenPictureBmp + 10, 4)};
