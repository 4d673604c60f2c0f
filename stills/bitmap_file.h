// Still pictures as uncompressed 24-bit BMP files.
#pragma once

#include "platform/win32/types.h"

constexpr DWORD kBitmapHeadersSize = 14 + 40;

// Writes width x height pixels of 3 bytes, bottom row first, as the file path.
// The picture goes to a temporary file beside path that is renamed over it once
// complete, so a failed write keeps what was there. Returns whether it was saved.
bool SaveBitmap(const BYTE* bits, LPCTSTR path, int width, int height);

// Removes the temporary files that stills of programs no longer running left
// in folder (a kill or a crash while a picture was written).
void RemoveStaleTemporaryFiles(LPCTSTR folder);
