// Inside the layer only: 24-bit DIB pixels into 32-bit surface rows.
#pragma once

#include <cstddef>
#include <cstdint>

// Copies count pixels of blue-green-red bytes to opaque 0xAARRGGBB words.
void CopyBgrToRgb32(const std::uint8_t* bgr, std::uint32_t* out, std::size_t count);
