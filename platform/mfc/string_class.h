// CString: the class library's 8-bit text, on std::string.
#pragma once

#include <string>

#include "platform/win32/types.h"

class CString {
public:
    CString() = default;
    CString(LPCTSTR text) : m_text(text != nullptr ? text : "") {}  // NOLINT: implicit as in MFC
    CString(const std::string& text) : m_text(text) {}             // NOLINT

    operator LPCTSTR() const { return m_text.c_str(); }  // NOLINT: implicit as in MFC
    int GetLength() const { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }

    // printf-style formatting into this string.
    void Format(LPCTSTR format, ...) __attribute__((format(printf, 2, 3)));
    CString Left(int count) const;
    // Index of the last occurrence of ch, or -1.
    int ReverseFind(TCHAR ch) const;

    CString& operator+=(const CString& other)
    {
        m_text += other.m_text;
        return *this;
    }
    friend CString operator+(CString left, const CString& right) { return left += right; }
    friend CString operator+(CString left, LPCTSTR right) { return left += CString(right); }
    friend bool operator==(const CString& a, const CString& b) { return a.m_text == b.m_text; }
    friend bool operator==(const CString& a, LPCTSTR b) { return a.m_text == (b != nullptr ? b : ""); }

private:
    std::string m_text;
};
