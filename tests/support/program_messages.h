// The program's messages as the window tests expect them, written out here so a
// changed text in the program shows as a failure.
#pragma once

inline constexpr char kSizeAdjusted[] = "Not all video size are compatible!\r\n\r\nAuto adjust video size : 800x600.\r\n";
inline constexpr char kFailedStart[] =
    "Failed to capture AVI file.Stopping capture!\r\n\r\n"
    "The selected compressor may not be compatible with this content.\r\n";
inline constexpr char kSoundFallBack[] =
    "Failed to connect Audio to selected compressor!\r\nAuto adjust Audio Format : PCM\r\n\r\n"
    "The selected compressor may not be compatible with this content.\r\n";
inline constexpr char kNotUnsigned[] = "Please enter an unsigned integer.";
inline constexpr char kCounterRange[] = "Please enter an integer between 0 and 99999.";
inline constexpr char kDeviceLost[] = "Video capture device lost.Stopping capture!";
inline constexpr char kTimerShotSaved[] = "Finish to timer shot.Save Image To :\n";
inline constexpr char kTimerShotFailed[] = "The timer shot could not be saved to:\n";
