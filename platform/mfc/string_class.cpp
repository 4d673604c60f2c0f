/*
 * Formats, cuts and searches the text through std::string.
 */
#include "platform/mfc/string_class.h"

#include <cstdarg>
#include <cstdio>

void CString::Format(LPCTSTR format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length < 0) {
        m_text.clear();
    } else {
        m_text.resize(static_cast<size_t>(length));
        // The extra byte is the terminating null, which lands on the string's own terminator.
        std::vsnprintf(m_text.data(), m_text.size() + 1, format, again);
    }
    va_end(again);
}

CString CString::Left(int count) const
{
    if (count <= 0) return CString();
    return CString(m_text.substr(0, static_cast<size_t>(count)));
}

int CString::ReverseFind(TCHAR ch) const
{
    const size_t at = m_text.rfind(ch);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}
