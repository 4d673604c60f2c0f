/*
 * Turns local calendar fields into a time_t, and a time_t into formatted local text.
 */
#include "platform/mfc/time_class.h"

CTime::CTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm local{};
    // tm counts years from 1900 and months from 0: May 2024 is 124 and 4.
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // Lets mktime work out whether daylight saving applies.
    local.tm_isdst = -1;
    m_time = std::mktime(&local);
}

CTime CTime::GetCurrentTime() { return CTime(std::time(nullptr)); }

CString CTime::Format(LPCTSTR format) const
{
    std::tm local{};
    if (format == nullptr || localtime_r(&m_time, &local) == nullptr) return CString();
    char text[256];
    const size_t length = std::strftime(text, sizeof text, format, &local);
    // Text too long for the buffer gives length 0, hence an empty string.
    text[length] = '\0';
    return CString(text);
}
