// CTime: a point in time to the second, shown in local time.
#pragma once

#include <ctime>

#include "platform/mfc/string_class.h"

class CTime {
public:
    CTime() = default;
    explicit CTime(std::time_t time) : m_time(time) {}
    // Local date and time; month 1..12.
    CTime(int year, int month, int day, int hour, int minute, int second);

    static CTime GetCurrentTime();
    // strftime on local time.
    CString Format(LPCTSTR format) const;
    std::time_t GetTime() const { return m_time; }

private:
    std::time_t m_time = 0;
};
