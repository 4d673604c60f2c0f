#pragma once

#include "platform/mfc/resources.h"

extern const IconResource g_icon128;
extern const BitmapResource g_hiddenPicture;
