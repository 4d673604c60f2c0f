/*
 * Declares the dialog template array together with its length, which the open array type cannot
 * give.
 */
#pragma once

#include <cstddef>

#include "platform/user32/resources.h"

extern const DialogTemplate* const g_dialogTemplates[];
extern const std::size_t g_dialogTemplateCount;
