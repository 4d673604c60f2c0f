// The time stamp overlay: red 8 x 16 glyph text painted into a bottom-up
// 24-bit frame.
#pragma once

#include "platform/mfc/time_class.h"
#include "platform/win32/types.h"

inline constexpr char kTimeStampFormat[] = "%Y;%m;%d<%H:%M:%S";
inline constexpr char kTimerNotice[] = "=>?@ABCDEFGHI";
// The notice shows while the countdown's stored elapsed time is below this.
constexpr double kTimerNoticeSeconds = 4.0;

// Paints text with its glyph tops at memory row y (row 0 is the bottom of the
// picture), the first cell at column x. Characters without a glyph leave their
// cell empty; pixels that fall outside the frame are not painted.
void DrawGlyphText(BYTE* frame, LPCTSTR text, int x, int y, int width, int height);

// The notice (while a timer shot counts down and less than four seconds have
// passed), then the date and time of `now`, in that order.
void DrawTimeStamp(bool showTime, bool timerShot, double timerElapsed, const CTime& now, BYTE* frame,
                   int width, int height);
