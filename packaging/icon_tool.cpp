// Writes the program's icon (an 8-bit BMP whose palette entry 0 is the transparent key,
// read as the program reads it) as PNG files at the sizes a desktop's icon theme asks for.
// Usage: capture_icons ICON.bmp OUTPUT_FOLDER NAME SIZE...   writes OUTPUT_FOLDER/SIZExSIZE/NAME.png
#include <QDir>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

unsigned Little(const std::vector<unsigned char>& file, std::size_t at, int bytes)
{
    unsigned value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | file[at + static_cast<std::size_t>(i)];
    return value;
}

// Says what went wrong; returns the exit status given.
int Fail(const std::string& text, int status = 1)
{
    std::fprintf(stderr, "capture_icons: %s\n", text.c_str());
    return status;
}

std::optional<QImage> ReadIcon(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    constexpr std::size_t kHeaders = 54;
    if (file.size() < kHeaders || file[0] != 'B' || file[1] != 'M') {
        Fail(std::string(path) + " is not a BMP file");
        return std::nullopt;
    }
    const unsigned infoSize = Little(file, 14, 4);
    const int width = static_cast<int>(Little(file, 18, 4));
    const int rawHeight = static_cast<int>(Little(file, 22, 4));
    const unsigned bits = Little(file, 28, 2);
    const unsigned compression = Little(file, 30, 4);
    unsigned colours = Little(file, 46, 4);
    if (colours == 0) colours = 256;
    // The program reads only this kind: anything else would not be its icon.
    if (infoSize < 40 || bits != 8 || compression != 0 || width <= 0 || rawHeight == 0 || colours > 256) {
        Fail(std::string(path) + " is not an uncompressed 8-bit BMP");
        return std::nullopt;
    }
    const bool bottomUp = rawHeight > 0;
    const int height = bottomUp ? rawHeight : -rawHeight;
    const std::size_t paletteAt = 14 + infoSize;
    const std::size_t pixelsAt = Little(file, 10, 4);
    const std::size_t stride = (static_cast<std::size_t>(width) + 3) / 4 * 4;
    if (paletteAt + 4 * colours > file.size() || pixelsAt + stride * static_cast<std::size_t>(height) > file.size()) {
        Fail(std::string(path) + " ends before its pixels do");
        return std::nullopt;
    }
    QImage icon(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        const std::size_t row = pixelsAt + stride * static_cast<std::size_t>(bottomUp ? height - 1 - y : y);
        auto* line = reinterpret_cast<QRgb*>(icon.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const unsigned index = file[row + static_cast<std::size_t>(x)];
            if (index >= colours) {
                Fail(std::string(path) + ": a pixel names a colour past the palette");
                return std::nullopt;
            }
            const std::size_t entry = paletteAt + 4 * index;  // blue, green, red, unused
            line[x] = index == 0 ? qRgba(0, 0, 0, 0) : qRgb(file[entry + 2], file[entry + 1], file[entry]);
        }
    }
    return icon;
}

// Larger sizes are first enlarged by whole pixels, so the drawing stays sharp, and only the
// last step to a size that is no multiple of the original is smoothed. Smoothing works on
// premultiplied pixels, so the transparent key's colour does not bleed into the edges.
QImage Resized(const QImage& icon, int size)
{
    if (size == icon.width() && size == icon.height()) return icon;
    QImage image = icon.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (size > icon.width()) {
        const int times = (size + icon.width() - 1) / icon.width();
        image = image.scaled(icon.width() * times, icon.height() * times, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    if (image.width() != size || image.height() != size)
        image = image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: capture_icons ICON.bmp OUTPUT_FOLDER NAME SIZE...\n");
        return 2;
    }
    const std::optional<QImage> icon = ReadIcon(argv[1]);
    if (!icon) return 1;
    for (int i = 4; i < argc; ++i) {
        char* end = nullptr;
        const long size = std::strtol(argv[i], &end, 10);
        if (*end != '\0' || size < 1 || size > 1024) return Fail(std::string("not a size: ") + argv[i], 2);
        const QString folder = QString("%1/%2x%2").arg(QString::fromLocal8Bit(argv[2])).arg(size);
        const QString file = folder + "/" + QString::fromLocal8Bit(argv[3]) + ".png";
        if (!QDir().mkpath(folder) || !Resized(*icon, static_cast<int>(size)).save(file, "PNG"))
            return Fail("cannot write " + file.toStdString());
    }
    return 0;
}
