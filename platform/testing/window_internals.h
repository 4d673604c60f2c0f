// For the tests: the window handles and functions below the class library, gathered
// for the tests that look behind a window.
#pragma once

#include "platform/mfc/window.h"
#include "platform/user32/default_window_proc.h"
#include "platform/user32/window_handle.h"
#include "platform/user32/window_messages.h"
#include "platform/user32/window_state.h"
#include "platform/user32/window_surface.h"
#include "platform/user32/window_text.h"
