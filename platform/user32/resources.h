// The program's resources, compiled in: dialog templates as tables, icons and
// bitmaps as pixel data. The program registers them once with a static
// ResourceRegistration (res/ is linked as objects, so it always runs).
#pragma once

#include <cstddef>

#include "platform/win32/window_types.h"

enum class ControlKind { PushButton, RadioButton, GroupBox, Label, Edit, ComboBox, Static, Icon };

struct DialogControlTemplate {
    int id;  // -1: no identifier
    ControlKind kind;
    LPCSTR text;
    DWORD style;  // WS_*, BS_*, SS_*, ES_*, CBS_* bits
    DWORD exStyle;
    short x, y, cx, cy;  // dialog units
    UINT iconId;         // for ControlKind::Icon
};

struct DialogTemplate {
    UINT id;
    LPCSTR caption;
    DWORD style;
    short cx, cy;  // client area, dialog units
    LPCSTR fontFace;
    int pointSize;
    const DialogControlTemplate* controls;  // in tab order
    std::size_t controlCount;
};

// A 24-bit bottom-up picture, as a DIB without header.
struct BitmapResource {
    UINT id;
    int width, height;
    const BYTE* bits;
};

// A palette icon: one palette index a pixel, rows top-down, and a transparency mask
// (one byte a pixel, non-zero: transparent).
struct IconResource {
    UINT id;
    int width, height;
    const BYTE (*palette)[3];  // red, green, blue
    const BYTE* indices;
    const BYTE* transparent;
};

struct ResourceTable {
    const DialogTemplate* const* dialogs;
    std::size_t dialogCount;
    const IconResource* const* icons;
    std::size_t iconCount;
    const BitmapResource* const* bitmaps;
    std::size_t bitmapCount;
};

class ResourceRegistration {
public:
    explicit ResourceRegistration(const ResourceTable& table);
};

const DialogTemplate* FindDialogTemplate(UINT id);
const IconResource* FindIconResource(UINT id);
const BitmapResource* FindBitmapResource(UINT id);
