// Texts the program keeps scrambled in its file and builds when it shows them.
#pragma once

#include <array>
#include <cstddef>

#include "platform/mfc/string_class.h"

template <std::size_t N>
using ScrambledText = std::array<unsigned char, N>;

// Each byte is mixed with a key that moves along the text.
constexpr unsigned char ScrambleKey(std::size_t i) { return static_cast<unsigned char>(0x5A + 13 * i); }

template <std::size_t N>
constexpr ScrambledText<N - 1> Scramble(const char (&text)[N])
{
    ScrambledText<N - 1> bytes{};
    for (std::size_t i = 0; i + 1 < N; ++i) bytes[i] = static_cast<unsigned char>(text[i]) ^ ScrambleKey(i);
    return bytes;
}

template <std::size_t N>
CString Unscramble(const ScrambledText<N>& bytes)
{
    char text[N + 1] = {};
    for (std::size_t i = 0; i < N; ++i) text[i] = static_cast<char>(bytes[i] ^ ScrambleKey(i));
    return CString(text);
}
