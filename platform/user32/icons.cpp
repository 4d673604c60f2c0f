// Icons from the program's resources.
#include <map>
#include <memory>

#include "platform/gdi32/device_context.h"
#include "platform/user32/resources.h"

// Builds an icon from its palette resource on first request and keeps it in a static map. Later
// calls return the same pointer, which the map owns and callers must not delete. A missing or
// empty resource gives null and is looked up again next time.
HICON LoadIconResource(UINT id)
{
    static std::map<UINT, std::unique_ptr<HICON__>> icons;
    if (auto found = icons.find(id); found != icons.end()) return found->second.get();
    const IconResource* resource = FindIconResource(id);
    if (resource == nullptr || resource->width <= 0 || resource->height <= 0) return nullptr;
    auto icon = std::make_unique<HICON__>();
    icon->image = QImage(resource->width, resource->height, QImage::Format_ARGB32);
    for (int y = 0; y < resource->height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(icon->image.scanLine(y));
        for (int x = 0; x < resource->width; ++x) {
            // Pixels are stored row by row: at width 32, x = 3 and y = 2 give 67.
            const std::size_t at = std::size_t(y) * std::size_t(resource->width) + std::size_t(x);
            const BYTE* rgb = resource->palette[resource->indices[at]];
            line[x] = resource->transparent[at] != 0 ? qRgba(0, 0, 0, 0) : qRgb(rgb[0], rgb[1], rgb[2]);
        }
    }
    return icons.emplace(id, std::move(icon)).first->second.get();
}
