// Inside the layer only: the Windows faces the program names, stood in for by
// Debian fonts of the same metrics at 96 dots per inch.
#pragma once

#include <QFont>

// A template's font: "宋体" (SimSun) or "System" at the given points.
QFont StandInFont(const char* face, int points);
// The stock system font that a fresh device context uses.
QFont SystemFont();
