// The program's own 8 x 16 bitmap font: digits, colon, hyphen, blank and the
// thirteen cells of the timer notice, for the codes 48 ("0") to 73 ("I").
#pragma once

#include "platform/win32/types.h"

constexpr int kGlyphCount = 26;
constexpr int kGlyphRows = 16;
constexpr int kGlyphWidth = 8;
constexpr unsigned char kFirstGlyphCode = 48;

// Byte r is pixel row r from the top; bit k is the pixel k columns from the left.
extern const BYTE g_fontGlyphs[kGlyphCount][kGlyphRows];
