/*
 * Declares the icon and the hidden picture that the resource table points to.
 */
#pragma once

#include "platform/user32/resources.h"

extern const IconResource g_icon128;
extern const BitmapResource g_hiddenPicture;
