// UTF-16 <-> UTF-8, the ANSI code page of this platform.
#include <string>

#include "platform/com/com.h"

namespace {

// The number callers may pass for UTF-8 explicitly; CP_ACP leads to the same conversion.
constexpr UINT kCodePageUtf8 = 65001;
constexpr DWORD kErrorOnInvalid = 0x8;  // MB_ERR_INVALID_CHARS / WC_ERR_INVALID_CHARS
constexpr char32_t kReplacement = 0xFFFD;

bool KnownCodePage(UINT codePage) { return codePage == CP_ACP || codePage == kCodePageUtf8; }

// Expects a code point that is no surrogate; the caller replaces lone ones beforehand. U+20AC
// takes the three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void AppendUtf16(std::u16string& out, char32_t c)
{
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        // The offset leaves 20 bits, split ten and ten: U+1F600 gives 0xF600, hence the pair D83D
        // DE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

// Decodes one UTF-8 sequence at text[at]; an invalid one counts as a single
// replacement covering its longest valid beginning (at least one byte).
bool DecodeUtf8(const unsigned char* text, std::size_t length, std::size_t& at, char32_t& c)
{
    const unsigned char lead = text[at];
    if (lead < 0x80) {
        c = lead;
        ++at;
        return true;
    }
    int extra = 0;
    char32_t value = 0;
    // The range allowed for the next byte. Some leads narrow it for the first continuation byte
    // only, and the loop then widens it again.
    unsigned char low = 0x80, high = 0xBF;
    // C0 and C1 are left out because they could only start overlong forms. They, stray
    // continuation bytes and F5 upwards fall to the last branch, which uses up one byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;  // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;  // overlong
        if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
    } else {
        ++at;
        return false;
    }
    std::size_t next = at + 1;
    for (int i = 0; i < extra; ++i, ++next) {
        // The 0 stands in at the end of the text, so a sequence cut short fails without a read
        // past it.
        const unsigned char byte = next < length ? text[next] : 0;
        if (next >= length || byte < low || byte > high) {
            // The offending byte is not consumed and is tried next as a lead: E2 82 41 gives one
            // replacement and then "A".
            at = next;
            return false;
        }
        value = (value << 6) | (byte & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    at = next;
    c = value;
    return true;
}

}  // namespace

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, LPSTR multi, int multiSize,
                        LPCSTR defaultChar, BOOL* usedDefaultChar)
{
    // Set before the arguments are checked, so the caller finds a defined value even when the call
    // fails.
    if (usedDefaultChar != nullptr) *usedDefaultChar = FALSE;
    // A length of 0 is an error rather than empty text; -1 is the one negative length with a
    // meaning.
    if (!KnownCodePage(codePage) || wide == nullptr || wideLength == 0 || wideLength < -1 || multiSize < 0 ||
        (multiSize > 0 && multi == nullptr))
        return 0;
    std::size_t length = 0;
    if (wideLength == -1) {
        while (wide[length] != 0) ++length;
        ++length;  // the NUL is converted and counted too
    } else {
        // With an explicit length, NULs inside are converted like other characters and no
        // terminator is added.
        length = static_cast<std::size_t>(wideLength);
    }
    // Only the first byte of defaultChar is used, and an empty or null one gives "?".
    const char replacement = defaultChar != nullptr && defaultChar[0] != 0 ? defaultChar[0] : '?';
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        char32_t c = wide[i];
        // A high surrogate in the last place has no partner within length, so it falls to the
        // branch for lone ones.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // Nothing has been copied to multi yet, so a strict call that fails leaves the buffer
            // as it was.
            if ((flags & kErrorOnInvalid) != 0) return 0;
            if (usedDefaultChar != nullptr) *usedDefaultChar = TRUE;
            out += replacement;
            continue;
        }
        AppendUtf8(out, c);
    }
    // The result is returned as an int, so longer output counts as failure.
    if (out.size() > 0x7FFFFFFF) return 0;
    const int needed = static_cast<int>(out.size());
    // A size query: the text is converted in full just to count it, so invalid input can already
    // fail here.
    if (multiSize == 0) return needed;
    if (needed > multiSize) return 0;  // too small: nothing is promised, the call fails
    // Copies exactly the converted bytes; the output ends in a NUL only if the input's NUL was
    // part of length.
    out.copy(multi, out.size());
    return needed;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multi, int multiLength, LPWSTR wide, int wideSize)
{
    if (!KnownCodePage(codePage) || multi == nullptr || multiLength == 0 || multiLength < -1 || wideSize < 0 ||
        (wideSize > 0 && wide == nullptr))
        return 0;
    std::size_t length = 0;
    if (multiLength == -1) {
        while (multi[length] != 0) ++length;
        ++length;
    } else {
        length = static_cast<std::size_t>(multiLength);
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(multi);
    std::u16string out;
    // Enough for the whole result: a sequence never gives more UTF-16 units than it has bytes,
    // four bytes giving two units at most.
    out.reserve(length);
    // DecodeUtf8 moves at forward by at least one byte whether it succeeds or not, so the loop
    // ends.
    for (std::size_t at = 0; at < length;) {
        char32_t c = 0;
        if (!DecodeUtf8(bytes, length, at, c)) {
            if ((flags & kErrorOnInvalid) != 0) return 0;
            c = kReplacement;
        }
        AppendUtf16(out, c);
    }
    if (out.size() > 0x7FFFFFFF) return 0;
    const int needed = static_cast<int>(out.size());
    if (wideSize == 0) return needed;
    // Too small a buffer is left untouched rather than filled in part.
    if (needed > wideSize) return 0;
    out.copy(wide, out.size());
    return needed;
}
