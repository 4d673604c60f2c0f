// The two-times enlarger: a W x H frame into a 2W x 2H frame with weights of
// 4, 3, 2 and 1 quarters, truncating. The top two rows of the picture (the last
// two in memory) are left as they are.
#pragma once

#include <cstddef>

#include "platform/win32/types.h"

enum class Upscale2xPath { Portable, Ssse3, Avx2 };

// dst holds 2*width x 2*height pixels. srcLen is the number of bytes src really
// holds; no byte at or beyond src + srcLen is read. When srcLen is short of a
// whole frame, only the source rows it holds completely are enlarged and the
// rest of the written destination rows are set to black.
void Upscale2x(const BYTE* src, size_t srcLen, int width, int height, BYTE* dst);

// The same with a chosen code path; for the tests and the benchmark.
bool Upscale2xPathAvailable(Upscale2xPath path);
void Upscale2xWith(Upscale2xPath path, const BYTE* src, size_t srcLen, int width, int height, BYTE* dst);
