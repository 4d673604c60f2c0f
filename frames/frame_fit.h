// Shows a frame of another size than the picture: centred on black, cut where it
// is larger. Only the given source length is read.
#pragma once

#include <cstddef>

#include "platform/win32/types.h"

// The source size is guessed from its length as the 4:3 picture it most likely
// is; a length that is no such picture is copied row by row as far as it goes.
void FitFrame(const BYTE* src, size_t srcLen, BYTE* dst, int width, int height);
